/*
 * Writes a 3MF package as a ZIP stream. start_package writes the content types, the relationship
 * and the head of the model entry. add_package_triangle then feeds triangles into the open object.
 * finish_package closes the object, the model and its entry, and then adds the object parts entry
 * where a held model is set. The three calls share failed, object_open and instance; once failed
 * is set, every later call returns at once and the errno comes from the zip's fault.
 */
#include "threemf/package_output.h"

#include <cerrno>

namespace tubewrap {

namespace {

// The Types element is left open so that start_package can add the config line before
// content_types_end closes it.
constexpr std::string_view content_types =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
    "<Default Extension=\"model\" "
    "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>\n";
// Every part of a package has a content type, the parts' metadata too.
constexpr std::string_view config_content_type =
    "<Default Extension=\"config\" ContentType=\"text/xml\"/>\n";
constexpr std::string_view content_types_end = "</Types>\n";

constexpr std::string_view relationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
    "<Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/>\n"
    "</Relationships>\n";

// Writes nothing where the entry does not start; the run goes on, and finish_package reports the
// zip's fault.
void write_small_entry(ZipWriter& zip, std::string_view name, std::string_view text) {
    if (ByteWriter* entry = start_entry(zip, name); entry != nullptr) {
        write_text(*entry, text);
        finish_entry(zip);
    }
}

// The zip's fault, or its output's, as an errno.
int zip_error(const ZipWriter& zip) {
    if (zip.fault == ZipWriteFault::none) {
        return 0;
    }
    // A failed output that holds its own errno passes it on; a compressor fault reads as ENOMEM,
    // and any other fault as EIO.
    if (zip.fault == ZipWriteFault::output_failed && zip.out->error != 0) {
        return zip.out->error;
    }
    return zip.fault == ZipWriteFault::compressor_failed ? ENOMEM : EIO;
}

} // namespace

void start_package(PackageOutput& package, ByteWriter& out, std::string_view unit,
                   std::string_view title, char* scratch, std::size_t capacity, bool in_memory) {
    package.model.triangles_in_memory = in_memory;
    package.object_open = false;
    package.instance = 0;
    start_zip(package.zip, out);
    if (ByteWriter* entry = start_entry(package.zip, "[Content_Types].xml"); entry != nullptr) {
        write_text(*entry, content_types);
        // The config type goes in only when finish_package will add the object parts entry.
        if (package.parts.model != nullptr) {
            write_text(*entry, config_content_type);
        }
        write_text(*entry, content_types_end);
        finish_entry(package.zip);
    }
    write_small_entry(package.zip, "_rels/.rels", relationships);
    ByteWriter* model = start_entry(package.zip, model_part_name);
    package.failed = model == nullptr;
    if (package.failed) {
        return;
    }
    start_model(package.model, *model, unit, title, scratch, capacity);
    // The held model's mesh opens the one object that every later triangle joins.
    if (package.parts.model != nullptr) {
        start_object(package.model);
        add_held_mesh(package.model, *package.parts.model);
        package.object_open = true;
    }
}

void add_package_triangle(PackageOutput& package, const float (&corners)[3][3],
                          unsigned long long instance) {
    if (package.failed) {
        return;
    }
    const bool one_object = package.parts.model != nullptr;
    // Beside a held model, instance changes are ignored. Otherwise a change, say from 0 to 1,
    // closes the object of 0 and opens one for 1.
    if (!package.object_open || (instance != package.instance && !one_object)) {
        if (package.object_open) {
            finish_object(package.model);
        }
        start_object(package.model);
        package.object_open = true;
        package.instance = instance;
    }
    add_triangle(package.model, corners);
}

int finish_package(PackageOutput& package) {
    if (package.failed) {
        return zip_error(package.zip);
    }
    if (package.object_open) {
        finish_object(package.model);
        package.object_open = false;
    }
    // The model's error is kept ahead of the zip's, as the first failure.
    const int model_error = finish_model(package.model);
    finish_entry(package.zip);
    if (package.parts.model != nullptr) {
        // This entry follows the model entry because it needs the counts of held and added
        // triangles.
        if (ByteWriter* entry = start_entry(package.zip, object_parts_name); entry != nullptr) {
            write_object_parts(*entry, package.parts, package.model.held_triangles_written,
                               package.model.triangles_written);
            finish_entry(package.zip);
        }
    }
    finish_zip(package.zip);
    return model_error != 0 ? model_error : zip_error(package.zip);
}

} // namespace tubewrap
