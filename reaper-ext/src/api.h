/*
 * Turns two lists of host function names and types into tables of function pointers and keeps the
 * current tables in one process-wide object. The same lists drive the members declared here and
 * the look-ups in bind_required_and_optional, so one new X line both declares and binds a
 * function. Binding clears the required and optional pointers, fills and publishes the required
 * table, and then does the same for the optional one. Callers fetch a table through required_api
 * or optional_api, test it for null and call through its members.
 */
#pragma once
// The host functions bound by name at load, in three groups: registration,
// required (stored all or nothing) and optional (each may be absent). Bound
// on the main thread at each load and not changed until the next, so any
// thread reads them without a lock.
#include <atomic>
#include <string>
#include <type_traits>

#include "reaper_orvane/host_interface.h"

namespace orvane::reaper {

using namespace reaper_host;

// The required functions in look-up order: the order decides which name is
// reported as missing.
#define ORVANE_REQUIRED_API(X)                                                               \
  X(PCM_Source_CreateFromFile, PCM_source* (*)(const char*))                                 \
  X(PCM_Source_Destroy, void (*)(PCM_source*))                                               \
  X(GetMediaSourceLength, double (*)(PCM_source*, bool*))                                    \
  X(AddMediaItemToTrack, MediaItem* (*)(MediaTrack*))                                        \
  X(AddTakeToMediaItem, MediaItem_Take* (*)(MediaItem*))                                     \
  X(DeleteTrackMediaItem, bool (*)(MediaTrack*, MediaItem*))                                 \
  X(SetMediaItemTake_Source, bool (*)(MediaItem_Take*, PCM_source*))                         \
  X(GetSetMediaItemTakeInfo_String, bool (*)(MediaItem_Take*, const char*, char*, bool))     \
  X(GetSetMediaItemInfo_String, bool (*)(MediaItem*, const char*, char*, bool))              \
  X(SetMediaItemTakeInfo_Value, bool (*)(MediaItem_Take*, const char*, double))              \
  X(GetMediaItemTakeInfo_Value, double (*)(MediaItem_Take*, const char*))                    \
  X(SetMediaItemInfo_Value, bool (*)(MediaItem*, const char*, double))                       \
  X(GetMediaItemInfo_Value, double (*)(MediaItem*, const char*))                             \
  X(SetMediaItemSelected, void (*)(MediaItem*, bool))                                        \
  X(SelectAllMediaItems, void (*)(ReaProject*, bool))                                        \
  X(GetSelectedTrack, MediaTrack* (*)(ReaProject*, int))                                     \
  X(GetMediaTrackInfo_Value, double (*)(MediaTrack*, const char*))                           \
  X(CountTracks, int (*)(ReaProject*))                                                       \
  X(InsertTrackAtIndex, void (*)(int, bool))                                                 \
  X(GetTrack, MediaTrack* (*)(ReaProject*, int))                                             \
  X(GetCursorPosition, double (*)())                                                         \
  X(SetEditCurPos, void (*)(double, bool, bool))                                             \
  X(Undo_BeginBlock2, void (*)(ReaProject*))                                                 \
  X(Undo_EndBlock2, void (*)(ReaProject*, const char*, int))                                 \
  X(PreventUIRefresh, void (*)(int))                                                         \
  X(UpdateArrange, void (*)())                                                               \
  X(EnumProjects, ReaProject* (*)(int, char*, int))                                          \
  X(GetProjectPathEx, void (*)(ReaProject*, char*, int))                                     \
  X(Main_OnCommand, void (*)(int, int))                                                      \
  X(NamedCommandLookup, int (*)(const char*))                                                \
  X(CountSelectedMediaItems, int (*)(ReaProject*))                                           \
  X(GetSelectedMediaItem, MediaItem* (*)(ReaProject*, int))                                  \
  X(GetActiveTake, MediaItem_Take* (*)(MediaItem*))                                          \
  X(TakeIsMIDI, bool (*)(MediaItem_Take*))                                                   \
  X(GetMediaItemTake_Source, PCM_source* (*)(MediaItem_Take*))                               \
  X(GetMediaSourceParent, PCM_source* (*)(PCM_source*))                                      \
  X(GetMediaSourceFileName, void (*)(PCM_source*, char*, int))                               \
  X(PCM_Source_GetSectionInfo, bool (*)(PCM_source*, double*, double*, bool*))               \
  X(GetSet_LoopTimeRange2, void (*)(ReaProject*, bool, bool, double*, double*, bool))        \
  X(TakeFX_GetCount, int (*)(MediaItem_Take*))                                               \
  X(TakeFX_GetEnabled, bool (*)(MediaItem_Take*, int))                                       \
  X(TakeFX_GetOffline, bool (*)(MediaItem_Take*, int))                                       \
  X(GetSetProjectInfo, double (*)(ReaProject*, const char*, double, bool))                   \
  X(GetSetProjectInfo_String, bool (*)(ReaProject*, const char*, char*, bool))               \
  X(ValidatePtr2, bool (*)(ReaProject*, void*, const char*))                                 \
  X(ShowMessageBox, int (*)(const char*, const char*, int))                                  \
  X(ShowConsoleMsg, void (*)(const char*))                                                   \
  X(GetAppVersion, const char* (*)())                                                        \
  X(GetResourcePath, const char* (*)())                                                      \
  X(CountMediaItems, int (*)(ReaProject*))                                                   \
  X(GetMediaItem, MediaItem* (*)(ReaProject*, int))                                          \
  X(GetMediaItem_Track, MediaTrack* (*)(MediaItem*))                                         \
  X(IsMediaItemSelected, bool (*)(MediaItem*))                                               \
  X(SetOnlyTrackSelected, void (*)(MediaTrack*))                                             \
  X(DeleteTrack, void (*)(MediaTrack*))                                                      \
  X(Main_openProject, void (*)(const char*))                                                 \
  X(kbd_getTextFromCmd, const char* (*)(int, void*))

// Functions whose absence does not fail the load. Binding stores whatever the look-up gives, null
// included, so a caller tests the member before the call. The first four are the ones
// first_missing_drop_function checks, and arming a drag is refused without them; adding another
// function that arming needs means extending that check too.
#define ORVANE_OPTIONAL_API(X)                          \
  X(Undo_CanUndo2, const char* (*)(ReaProject*))        \
  X(Undo_DoUndo2, int (*)(ReaProject*))                 \
  X(Undo_DoRedo2, int (*)(ReaProject*))                 \
  X(GetProjectStateChangeCount, int (*)(ReaProject*))   \
  X(CountTakes, int (*)(MediaItem*))                    \
  X(GetTake, MediaItem_Take* (*)(MediaItem*, int))      \
  X(GetMainHwnd, void* (*)())                           \
  X(IsWindowEnabled, bool (*)(void*))                   \
  X(PCM_Source_BuildPeaks, int (*)(PCM_source*, int))   \
  X(UpdateItemInProject, void (*)(MediaItem*))          \
  X(UpdateTimeline, void (*)())

// Declares one member per X line. A function pointer type such as int (*)(ReaProject*) cannot
// simply be followed by a member name; wrapped in type_identity_t it can, which lets the lists
// hold plain types. The null default marks a member that was not bound.
#define ORVANE_API_MEMBER(name, ...) std::type_identity_t<__VA_ARGS__> name = nullptr;

// Written by hand and not made from a list, because bind_required_and_optional has no part in it:
// a failed or repeated bind leaves this group as it was.
struct RegistrationApi {
  int (*Register)(const char*, void*) = nullptr;
  bool (*AddExtensionsMainMenu)() = nullptr;
};
// In a published table no member is null, since binding deletes the table at the first name it
// cannot find. Code that holds a non-null RequiredApi pointer can therefore call its members
// without testing them one by one.
struct RequiredApi {
  ORVANE_REQUIRED_API(ORVANE_API_MEMBER)
};
// A non-null table says only that the look-ups were made. For example, CountTakes may be null
// while GetTake is set, so code that needs both tests both.
struct OptionalApi {
  ORVANE_OPTIONAL_API(ORVANE_API_MEMBER)
};

// The process-wide binding. Each group pointer is published once per load.
struct ReaperApi {
  // Not reset by a new bind, unlike the two pointers below.
  std::atomic<const RegistrationApi*> registration{nullptr};
  // Stored with release order after the table is filled and loaded with acquire order, so a thread
  // that sees the pointer also sees the filled members. A relaxed store or load would lose that
  // guarantee.
  std::atomic<const RequiredApi*> required{nullptr};
  // Published after the required table, so another thread can briefly find required set and this
  // still null. Code that uses both groups has to test both pointers.
  std::atomic<const OptionalApi*> optional{nullptr};
};
// One object for the process, made on the first call. Its pointers start as null, so asking for a
// table before any bind gives null and not an error.
ReaperApi& reaper_api();

// The required group, or null when it is not bound.
inline const RequiredApi* required_api() { return reaper_api().required.load(std::memory_order_acquire); }
// The optional group, or null before binding and while a new bind is under way. Take the pointer
// once and keep using it within one piece of work: two calls may give different tables if a load
// happens in between.
inline const OptionalApi* optional_api() { return reaper_api().optional.load(std::memory_order_acquire); }

// Binds the required group through get_func; gives the first absent name, or
// empty when all were found (the group is then stored, and the optional one).
std::string bind_required_and_optional(void* (*get_func)(const char*));
// The first absent undo-related optional function, or empty.
std::string first_missing_drop_function(const OptionalApi& api);

}  // namespace orvane::reaper
