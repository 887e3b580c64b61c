/*
 * Builds the tab from its dialog template.
 */
#include "ui/config_page.h"

#include "resources/dialog_ids.h"

// Held by reference, so status must outlive the page.
CProPage0::CProPage0(StatusLine& status, QWidget* parent) : TemplateDialog(IDD_CONFIG_PAGE, parent), status_(status) {}

void CProPage0::OnDownloadCfg() {}
