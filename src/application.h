#pragma once

// Settings of the whole process that every window relies on: the
// application's icon, version and desktop id, and how large a picture the
// image readers may decode. Call once, after the application object exists.
void setUpApplication();

// Without a display every platform Qt tries fails, and Qt aborts with a core
// dump before the command line is read: even --help would. Where the
// environment names neither a display nor a platform, this has Qt try its
// offscreen platform last, and holds Qt's messages back meanwhile. Call
// before the application object is made.
void offerStartWithoutDisplay();

// After the application object is made: true when Qt started on the offscreen
// platform offered above, so that no window could be seen. Otherwise Qt's
// held messages are passed on; without a display they only told of the
// platforms that could not start.
[[nodiscard]] bool startedWithoutDisplay();
