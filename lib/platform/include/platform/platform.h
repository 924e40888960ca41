#pragma once
// The platform layer: the few operating-system services the program needs, each behind one
// small header. It knows nothing about the console, the renderer or the UI.
#include "platform/clock.h"
#include "platform/file_dialog.h"
#include "platform/folders.h"
#include "platform/memory.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/thread.h"
