// The browser's OpenAL (emscripten's, over Web Audio) has no extensions header and no
// loopback device; the names the sound back end tests for are declared here, and the test
// (alcIsExtensionPresent "ALC_SOFT_loopback") says no at run time.
#pragma once
#include <AL/al.h>
#include <AL/alc.h>
#define ALC_FORMAT_CHANNELS_SOFT 0x1990
#define ALC_FORMAT_TYPE_SOFT 0x1991
#define ALC_STEREO_SOFT 0x1501
#define ALC_SHORT_SOFT 0x1402
typedef ALCdevice* (*LPALCLOOPBACKOPENDEVICESOFT)(const ALCchar* deviceName);
