// The open folder (or the list of files given at start): its path and folder_arena, the display
// list in file-name order (or in the order given), the file asked for and the file on show, the
// hand-over of the listing to the loader thread, open_file, open_file_list and the name order.
// open_file and open_file_list run on the main thread; the listing and refresh passes
// (folder_listing.cpp) on the loader thread.
#pragma once
#include <atomic>
#include "catalogue/file_entry.h"
#include "catalogue/navigation.h"
#include "foundation/arena.h"
#include "foundation/array.h"

// Path of the open folder without a trailing '/', in folder_arena; empty while a given list is
// open. Written only by open_file and open_file_list under catalogue_lock; the loader reads it
// under the same lock.
extern Str open_folder;
// display_list is a list of files given at start (open_file_list), in the order given and from
// any folders: it is neither listed nor watched. Written under catalogue_lock.
extern std::atomic<bool> given_list;
// The open folder's path and the names of the entries the listing pass made (those taken in
// later own theirs: FILE_OWN_NAME); emptied when another folder opens. Written only under
// catalogue_lock.
extern Arena folder_arena;
// Pointers to the catalogue entries in name_less order (a given list: in its own order). Rebuilt
// by the listing pass while list_ready is clear; changed while it is set only under
// catalogue_lock (the refresh pass, navigation dropping a file gone from the folder, the file
// commands), and read under that lock.
extern Array display_list;
// The entry asked for (opened or stepped to), or null: the info bar names it, and the decoder
// decodes it first. Set by open_file and switch_to_file on the main thread; re-pointed by the
// listing pass when the catalogue moves.
extern std::atomic<FileEntry*> current_file;
// Position of current_file in display_list.
extern std::atomic<s64> current_index;
// The entry whose picture (or failure) is on show, or null: current_file once it has something
// to show, until then the file shown before. Set only by show_current_if_ready (main thread);
// re-pointed by the listing pass; open_file of another folder empties it.
extern std::atomic<FileEntry*> shown_file;
// The entry shown before shown_file, or null; kept as shown_file is.
extern std::atomic<FileEntry*> previous_file;
// +1 or -1: the direction of the last step through the list, in which the decoder looks ahead.
extern std::atomic<s32> step_direction;
// os_counter() when the file asked for last changed (an open or a step): the decoder holds back
// the work that can wait until the user has stayed on a file for a moment.
extern std::atomic<u64> asked_since_ticks;
// current_file was reached by switch_to_file rather than opened: its failure is logged as the
// switch's too.
extern std::atomic<bool> current_switched;
// display_list belongs to the open folder; navigation works only while it is set.
extern std::atomic<bool> list_ready;
// Set by open_file once the opened file is shown; the loader lists the folder and clears it.
extern std::atomic<bool> rescan_requested;
// Counts the folders opened; under catalogue_lock. A listing pass publishes only when it is still
// the count the pass started from, so a pass overtaken by open_file leaves the new folder alone.
extern u64 folder_generation;

// The catalogue block the listing pass replaced when it had to grow the catalogue: the main
// thread may still hold a pointer into it from before the pass, so it is freed only by the next
// open_file. Under catalogue_lock.
extern void* retired_catalogue_block;

// Creates folder_arena (64 MiB reserved, 1 MiB committed), the catalogue and display_list (room
// for 4096 each), and through loader_init and decoder_init the workers' arenas, catalogue_lock
// and the workers' sleeps. Start-up, main thread, before the first open_file.
bool folder_init();

// The first bytes of a file that tell its format (an SVG's element may come after a declaration
// and comments).
constexpr s64 FILE_SNIFF_BYTES = 4096;
// Whether the file at path is a picture some plug-in reads: by the format of its name (format,
// from format_of_name), or else by the signature its first FILE_SNIFF_BYTES begin with. Any
// thread; reads only those bytes.
bool file_is_picture(Str path, s64 format);

// Opens the files of paths (each a folder, '/', a name), in that order, as the display list, and
// makes the first current; files that are no picture by their extension nor by their first bytes
// are left out (when that leaves none, the first stays, and says why it shows nothing). A file
// that does not exist stays in the list and fails as not found when it is shown. Nothing
// happens (SWITCH_NOTHING) when no path is given. Called as open_file is. Main thread.
SwitchOutcome open_file_list(const Str* paths, s64 count);

// The name of folder's first picture in name order (a file whose extension a plug-in decodes,
// or whose first bytes say it is a picture: read only for a file that would come first),
// copied into arena; the empty Str when there is none or the folder cannot be listed. Lists the
// folder: for start-up only.
Str folder_first_picture(Str folder, Arena* arena);

// Opens name in folder (no trailing '/'): in the open folder it only switches to that file;
// elsewhere (any file but a folder: one whose extension no plug-in registered is decoded by its
// content, or fails saying why) it replaces the catalogue with the one file,
// makes it current (nothing is on show until it is decoded), asks the decoder for it and the
// loader for the folder's listing. The caller shows the outcome (navigation.h): call it with
// catalogue_lock held, or before the worker threads run, so that the listing cannot move the
// entry while the caller fits it. Main thread.
SwitchOutcome open_file(Str folder, Str name);

// Frees the name block of an entry that owns one (FILE_OWN_NAME), leaving it without a name;
// nothing for any other. With catalogue_lock held.
void entry_release_name(FileEntry* entry);

// entry->folder + "/" + entry->name in a new block of the thread allocator; mem_free it.
Str entry_file_path(const FileEntry* entry);
// folder + "/" + name in a new block of the thread allocator (NUL-terminated); mem_free it.
// The empty Str when the block cannot be had.
Str folder_file_path(Str folder, Str name);

// The listing pass: lists the open folder into the catalogue and rebuilds display_list, when
// rescan_requested is set. Loader thread; takes catalogue_lock only to start and to publish.
void folder_listing_pass();
// What changed in the open folder while a refresh pass walked it, as the folder's watch tells:
// hands the name of each file changed since it was last asked to report (as os_folder_changes
// does) and returns false when changes were lost or the watch ended.
typedef bool (*FolderChangesSince)(void (*report)(void* context, Str name), void* context);
// The refresh pass, after the open folder changed: lists it again and merges what it found into
// the display list under catalogue_lock, the two in name order side by side, in one pass. New
// pictures join at their name's place, pictures gone leave it (the current file stays, failed
// as not found and marked FILE_GONE, until another is switched to), and a file written again is
// marked FILE_STALE for the decoder; current_index follows the current file. A picture that
// comes back (put back from the trash, renamed back) takes the entry it left again; a new one
// takes the place of an entry that left the list and that nothing holds (not current_file,
// shown_file, previous_file, nor the entry display_list_remove set aside), with a revision the
// decodes of the one before cannot commit to, or else a new entry at the catalogue's end: the
// catalogue holds about as many entries as the folder has pictures, however often they are
// renamed. names (count of them) are the files the watch reported: one of them still there
// counts as written again even when its time did not change; whole false means the watch lost
// changes, and then only a changed time tells. changes_since (null: no watch to ask) says what
// changed while the walk ran, which a walk may have met half (a file renamed meanwhile listed
// under both its names, or neither): each file it names is looked at again, and again what
// changed meanwhile, until it tells nothing more, so that the list published is one the folder
// has been in. False when the pass published nothing because the watch lost those changes or
// the folder kept changing: run it again once the folder has settled. Nothing (and true) while
// a given list is open or the listing pass has not published yet. Loader thread.
bool folder_refresh_pass(const Str* names, s64 count, bool whole, FolderChangesSince changes_since);
// Refresh passes run so far; tests read it to see how changes were coalesced.
extern std::atomic<u64> folder_refresh_count;
// The files of the open folder whose extension no plug-in registered are not listed by the
// passes above but queued, and this step reads the first bytes of the next few of them: those
// whose signature is that of a format a plug-in reads join the display list at their name's
// place (current_index follows the current file). The listing pass queues every such file of the
// folder (the opened one it sniffs itself), the refresh pass those the watch reported; a queue
// left by another folder is dropped. False when nothing waits. Loader thread; takes
// catalogue_lock only to look at the folder and to publish.
bool folder_sniff_step();

// File-name order, natural and in the user's locale: the names as the desktop's file manager
// collates them (os_collation_key: the locale's alphabet, accents counted, letter case not), each
// run of ASCII digits standing for its value (img2 before img10, runs of any length); names that
// collate alike come in the order of their digit runs' lengths (fewer leading zeros first), then
// of their bytes. A total order: only byte-equal names are equal.
bool name_less(Str a, Str b);
// The same order on entries, through their order_key where it was made. Every comparison,
// search and insertion by name over display_list and the listing's arrays goes through it.
bool entry_name_less(const FileEntry* a, const FileEntry* b);
// The order key of name in arena, for FileEntry.order_key: the user's collation key of the name
// with its digit runs spelled by value; nothing else of the arena is used. The empty Str (null
// data) when the arena is full.
Str name_order_key(Str name, Arena* arena);
// Top-down merge sort of entries by entry_name_less: the first count / 2 and the rest are sorted
// and merged, taking the element of the first half only while it sorts strictly before the one
// of the second half. Keys not made yet are made once for the sort. Scratch comes from arena
// (position restored), or the heap when it is full.
void sort_by_name(FileEntry** entries, s64 count, Arena* arena);
