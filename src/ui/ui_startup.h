// What the application calls once its QApplication exists.
#pragma once

// Makes the images embedded in this library available, and registers the
// core's message pump, so that every wait for the reader handles pending
// window events once per pass and the window stays responsive.
void StartUiFramework();

// Makes the embedded images available; safe to call any number of times.
void InitUiResources();
