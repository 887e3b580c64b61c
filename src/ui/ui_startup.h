// What the application calls once its QApplication exists.
#pragma once

namespace tavrel {

// Makes the images embedded in this library available; safe to call any
// number of times.
void InitUiResources();

}  // namespace tavrel
