// Declarations for checking only, never linked: the SDK version macro of
// <Availability.h>. CHECK_SDK_VERSION picks the SDK the check stands in for
// (14.2 unless scripts/check-macos.sh says otherwise), written as the SDK
// writes its versions: 14.2 is 140200. See check_prelude.h.
#pragma once

#ifndef CHECK_SDK_VERSION
#define CHECK_SDK_VERSION 140200
#endif

#define __MAC_OS_X_VERSION_MAX_ALLOWED CHECK_SDK_VERSION
