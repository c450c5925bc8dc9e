// Declarations for checking only, never linked: the libdispatch calls that
// src/macos uses, in the form <dispatch/dispatch.h> gives them to C++ code
// (dispatch objects as classes deriving from dispatch_object_s, released with
// dispatch_release). See check_prelude.h.
#pragma once

#include <stddef.h>

#include "check_prelude.h"

typedef struct dispatch_object_s {
private:
    dispatch_object_s();
    ~dispatch_object_s();
    dispatch_object_s(const dispatch_object_s&);
    void operator=(const dispatch_object_s&);
} * dispatch_object_t;

#define CHECK_DISPATCH_DECL(name) typedef struct name##_s : public dispatch_object_s{} * name##_t
#define CHECK_DISPATCH_DECL_SUBCLASS(name, base) typedef struct name##_s : public base##_s{} * name##_t

CHECK_DISPATCH_DECL(dispatch_queue);
CHECK_DISPATCH_DECL_SUBCLASS(dispatch_queue_global, dispatch_queue);
CHECK_DISPATCH_DECL(dispatch_queue_attr);
CHECK_DISPATCH_DECL(dispatch_source);

typedef void (^dispatch_block_t)(void);
typedef uint64_t dispatch_time_t;
typedef const struct dispatch_source_type_s* dispatch_source_type_t;

#define DISPATCH_QUEUE_SERIAL NULL
#define DISPATCH_QUEUE_PRIORITY_DEFAULT 0
#define DISPATCH_TIME_NOW (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)
#define NSEC_PER_MSEC 1000000ull

extern "C" {

extern const struct dispatch_source_type_s _dispatch_source_type_timer;
#define DISPATCH_SOURCE_TYPE_TIMER (&_dispatch_source_type_timer)

void dispatch_retain(dispatch_object_t object);
void dispatch_release(dispatch_object_t object);
void dispatch_resume(dispatch_object_t object);

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr);
const char* dispatch_queue_get_label(dispatch_queue_t queue);
dispatch_queue_global_t dispatch_get_global_queue(intptr_t identifier, uintptr_t flags);

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
void dispatch_sync(dispatch_queue_t queue, dispatch_block_t block);

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);

dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t handle, uintptr_t mask,
                                         dispatch_queue_t queue);
void dispatch_source_set_timer(dispatch_source_t source, dispatch_time_t start, uint64_t interval,
                               uint64_t leeway);
void dispatch_source_set_event_handler(dispatch_source_t source, dispatch_block_t handler);
void dispatch_source_set_cancel_handler(dispatch_source_t source, dispatch_block_t handler);
void dispatch_source_cancel(dispatch_source_t source);

__attribute__((noreturn)) void dispatch_main(void);
}
