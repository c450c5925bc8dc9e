// Declarations for checking only, never linked: the audio object API of
// CoreAudio (AudioHardwareBase.h, AudioHardware.h) that src/macos uses, with
// the documented four-character values of its selectors, scopes and statuses.
// The names of process objects and their properties first appear in the
// macOS 14.2 SDK and are left out for an older one. See check_prelude.h.
#pragma once

#include <Availability.h>
#include <dispatch/dispatch.h>

#include "check_prelude.h"

typedef UInt32 AudioObjectID;
typedef UInt32 AudioObjectPropertySelector;
typedef UInt32 AudioObjectPropertyScope;
typedef UInt32 AudioObjectPropertyElement;

struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector mSelector;
    AudioObjectPropertyScope mScope;
    AudioObjectPropertyElement mElement;
};
typedef struct AudioObjectPropertyAddress AudioObjectPropertyAddress;

typedef void (^AudioObjectPropertyListenerBlock)(UInt32 inNumberAddresses,
                                                 const AudioObjectPropertyAddress* inAddresses);

enum : OSStatus {
    kAudioHardwareNoError = 0,
    kAudioHardwareUnspecifiedError = (OSStatus)CHECK_FOUR_CHAR_CODE('w', 'h', 'a', 't'),
    kAudioHardwareUnknownPropertyError = (OSStatus)CHECK_FOUR_CHAR_CODE('w', 'h', 'o', '?'),
    kAudioHardwareBadPropertySizeError = (OSStatus)CHECK_FOUR_CHAR_CODE('!', 's', 'i', 'z'),
    kAudioHardwareIllegalOperationError = (OSStatus)CHECK_FOUR_CHAR_CODE('n', 'o', 'p', 'e'),
    kAudioHardwareBadObjectError = (OSStatus)CHECK_FOUR_CHAR_CODE('!', 'o', 'b', 'j'),
};

enum : AudioObjectID {
    kAudioObjectUnknown = 0,
    kAudioObjectSystemObject = 1,
};

enum : AudioObjectPropertyScope {
    kAudioObjectPropertyScopeGlobal = CHECK_FOUR_CHAR_CODE('g', 'l', 'o', 'b'),
    kAudioObjectPropertyScopeInput = CHECK_FOUR_CHAR_CODE('i', 'n', 'p', 't'),
};

enum : AudioObjectPropertyElement { kAudioObjectPropertyElementMain = 0 };

enum : AudioObjectPropertySelector {
    kAudioHardwarePropertyDevices = CHECK_FOUR_CHAR_CODE('d', 'e', 'v', '#'),
    kAudioHardwarePropertyDefaultInputDevice = CHECK_FOUR_CHAR_CODE('d', 'I', 'n', ' '),
    kAudioHardwarePropertyRunLoop = CHECK_FOUR_CHAR_CODE('r', 'n', 'l', 'p'),
    kAudioDevicePropertyStreams = CHECK_FOUR_CHAR_CODE('s', 't', 'm', '#'),
    kAudioDevicePropertyDeviceIsRunningSomewhere = CHECK_FOUR_CHAR_CODE('g', 'o', 'n', 'e'),
};

#if __MAC_OS_X_VERSION_MAX_ALLOWED >= 140200
enum : AudioObjectPropertySelector {
    kAudioHardwarePropertyProcessObjectList = CHECK_FOUR_CHAR_CODE('p', 'r', 's', '#'),
    kAudioProcessPropertyPID = CHECK_FOUR_CHAR_CODE('p', 'p', 'i', 'd'),
    kAudioProcessPropertyBundleID = CHECK_FOUR_CHAR_CODE('p', 'b', 'i', 'd'),
    kAudioProcessPropertyIsRunningInput = CHECK_FOUR_CHAR_CODE('p', 'i', 'r', 'i'),
};
#endif

extern "C" {

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        UInt32 inQualifierDataSize, const void* inQualifierData,
                                        UInt32* outDataSize);

OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData,
                                    UInt32* ioDataSize, void* outData);

OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData,
                                    UInt32 inDataSize, const void* inData);

OSStatus AudioObjectAddPropertyListenerBlock(AudioObjectID inObjectID,
                                             const AudioObjectPropertyAddress* inAddress,
                                             dispatch_queue_t inDispatchQueue,
                                             AudioObjectPropertyListenerBlock inListener);

OSStatus AudioObjectRemovePropertyListenerBlock(AudioObjectID inObjectID,
                                                const AudioObjectPropertyAddress* inAddress,
                                                dispatch_queue_t inDispatchQueue,
                                                AudioObjectPropertyListenerBlock inListener);
}
