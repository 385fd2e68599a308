/*
 * Registers the commands through which a page stores and reads pictures. Each handler asks the
 * registry for the path of the calling window's document, takes its folder from that, and leaves
 * the file work to the picture helpers.
 */
#include "shell/picture_commands.h"

#include "files/failure.h"
#include "files/pictures.h"

namespace mirn {

namespace fs = std::filesystem;

void register_picture_commands(Dispatcher& d, Registry& registry) {
  // The handlers keep this pointer, so the registry must outlive them.
  Registry* r = &registry;

  // Up to 40 MiB written and flushed: on a worker, never the main thread.
  d.add_ordered_raw("save_asset", "The picture could not be saved.", [r](Call& c) {
    RawBody& raw = c.raw();
    const auto path = r->path_of(c.label());
    if (!path) throw Failure("Save this document first, so its pictures have a folder to go in.");
    const auto saved =
        save_picture(*path, raw.name.value_or("picture.png"),
                     std::string_view(reinterpret_cast<const char*>(raw.bytes.data()), raw.bytes.size()));
    return Answer::of(to_json(saved));
  });

  d.add_deferred("local_image", {{"src", Arg::Text}}, "Picture not readable.", [r](Call& c) {
    const auto path = r->path_of(c.label());
    if (!path) throw Failure("Unsaved document.");
    // A bare file name has no parent folder to look in.
    if (!path->has_parent_path()) throw Failure("No folder.");
    const auto picture = resolve_local_picture(path->parent_path(), c.text("src"));
    if (!picture) throw Failure("Not a local picture.");
    return Answer::raw(read_picture_file(*picture));
  });

  d.add_deferred("read_picture", {{"path", Arg::Text}}, "This picture could not be read.", [r](Call& c) {
    // Unlike local_image, an unsaved document is not refused here: the folder is simply left
    // empty.
    std::optional<fs::path> folder;
    if (const auto path = r->path_of(c.label()); path && path->has_parent_path()) folder = path->parent_path();
    return Answer::raw(read_picture(folder, c.text("path")));
  });
}

}  // namespace mirn
