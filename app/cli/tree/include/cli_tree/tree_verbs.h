#pragma once
// The cores of create folder, update folder, create tag, update tag,
// update tags (sorting the top level) and delete folder / tag / collection:
// each reads the core database, checks the request and answers the change it
// plans, or the error. None writes.
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_tree/tree_change.h"
#include "cli_tree/tree_rules.h"

namespace orvane::cli::tree {

Result<TreeChange, CmdError> create_folder_cmd(Db& db, const OptionMap& options, bool dry_run);
Result<TreeChange, CmdError> update_folder_cmd(Db& db, const std::vector<std::string>& refs, const OptionMap& options,
                                               bool dry_run);
Result<TreeChange, CmdError> create_tag_cmd(Db& db, const OptionMap& options, bool dry_run);
Result<TreeChange, CmdError> update_tag_cmd(Db& db, const std::vector<std::string>& refs, const OptionMap& options,
                                            bool dry_run);
Result<TreeChange, CmdError> sort_top_tags_cmd(Db& db, const OptionMap& options, bool dry_run);

// delete folder, delete tag, delete collection: every reference resolved
// first (a wrong kind or a missing node refuses the whole command), then one
// deletion per distinct node. The reply lists what would be deleted.
enum class DeleteTarget { Folder, Tag, Collection };
Result<TreeChange, CmdError> delete_nodes_cmd(Db& db, DeleteTarget target, const std::vector<std::string>& refs,
                                              bool dry_run);

// The library set a reference names, for `verb` ("delete library-set", ...).
Result<domain::mutation::LibrarySetSnap, CmdError> resolve_library_set_ref(Db& db, std::string_view reference,
                                                                           std::string_view verb);

// update library: --name (unique among all libraries), --parent libfolder:…
// or --top libraries, --position, --realtime-updates on|off.
Result<TreeChange, CmdError> update_library_cmd(Db& db, const std::vector<std::string>& refs, const OptionMap& options,
                                                bool dry_run);

// update libraries without a plan: several libraries moved (--parent
// libfolder:… or --top libraries) and/or their realtime updates switched,
// each library once however often it is named.
Result<TreeChange, CmdError> update_libraries_cmd(Db& db, const std::vector<std::string>& refs, const OptionMap& options,
                                                  bool dry_run);

// create library-set (--name, --add library:…, --position) and update
// library-set (--name, --add, --remove, --position).
Result<TreeChange, CmdError> create_library_set_cmd(Db& db, const OptionMap& options, bool dry_run);
Result<TreeChange, CmdError> update_library_set_cmd(Db& db, const std::vector<std::string>& refs, const OptionMap& options,
                                                    bool dry_run);
// delete library-set: one step per distinct set; its libraries stay.
Result<TreeChange, CmdError> delete_library_set_cmd(Db& db, const std::vector<std::string>& refs, bool dry_run);

}  // namespace orvane::cli::tree
