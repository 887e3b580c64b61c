#include "link/hid_device.h"
#include "link/hidapi_backend.h"

namespace {
HidBackend* chosenBackend = nullptr;
}  // namespace

HidBackend& ActiveHidBackend() { return chosenBackend != nullptr ? *chosenBackend : HidapiBackend(); }

void SetHidBackend(HidBackend* backend) { chosenBackend = backend; }
