#include "threemf/model_reader.h"

#include "geometry/facet_normal.h"
#include "package/zip_reader.h"
#include "threemf/mesh_text_skip.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

namespace tubewrap {

namespace {

constexpr std::string_view core_namespace =
    "http://schemas.microsoft.com/3dmanufacturing/core/2015/02";
constexpr std::string_view production_namespace =
    "http://schemas.microsoft.com/3dmanufacturing/production/2015/06";
// Colours and textures leave the shape as it is, and no output of the
// tool carries them: a model that requires them is bent all the same.
constexpr std::string_view material_namespace =
    "http://schemas.microsoft.com/3dmanufacturing/material/2015/02";
// Beyond these the file is taken for a trap, not a part.
constexpr unsigned long long most_instances = 1'000'000;
constexpr int deepest_components = 64;
constexpr std::size_t chunk_size = 1 << 16;
// Facets a resumed parse may give before it is stopped again: the chunk
// of text they come from can hold no more.
constexpr std::size_t queue_capacity = chunk_size / 16 + 64;

// Whether the text is the name, without measuring the text first: most
// attributes differ in their first letter.
bool same_text(const XML_Char* text, std::string_view name) {
    return std::strncmp(text, name.data(), name.size()) == 0 && text[name.size()] == '\0';
}

const XML_Char* attribute(const XML_Char** attributes, std::string_view name) {
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
        if (same_text(a[0], name)) {
            return a[1];
        }
    }
    return nullptr;
}

// A finite float or double, the whole text.
template <class Real> bool read_real(const char* text, Real& value) {
    const std::string_view digits(text);
    const char* end = digits.data() + digits.size();
    const char* start = digits.data();
    if (start != end && *start == '+') { // XML Schema's decimal may be signed
        ++start;
    }
    const auto read = std::from_chars(start, end, value);
    return read.ec == std::errc{} && read.ptr == end && std::isfinite(value);
}

enum class IndexRead { whole, too_large, not_whole };

IndexRead read_index(const char* text, std::uint32_t& value) {
    const std::string_view digits(text);
    const char* end = digits.data() + digits.size();
    const auto read = std::from_chars(digits.data(), end, value);
    if (read.ptr != end || digits.empty() || digits.front() == '-') {
        return IndexRead::not_whole;
    }
    return read.ec == std::errc::result_out_of_range ? IndexRead::too_large
           : read.ec == std::errc{}                  ? IndexRead::whole
                                                     : IndexRead::not_whole;
}

bool read_id(const char* text, std::uint32_t& value) {
    return text != nullptr && read_index(text, value) == IndexRead::whole;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Twelve numbers apart by whitespace.
bool read_transform(const char* text, ModelTransform& transform) {
    const char* p = text;
    for (double& value : transform.m) {
        while (is_space(*p)) {
            ++p;
        }
        const char* start = p;
        while (*p != '\0' && !is_space(*p)) {
            ++p;
        }
        const std::string word(start, p);
        if (word.empty() || !read_real(word.c_str(), value)) {
            return false;
        }
    }
    while (is_space(*p)) {
        ++p;
    }
    return *p == '\0';
}

// `inner` first, then `outer`, for points as rows: p (inner outer).
ModelTransform composed(const ModelTransform& inner, const ModelTransform& outer) {
    ModelTransform result;
    const double* a = inner.m;
    const double* b = outer.m;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            double value = row == 3 ? b[9 + column] : 0.0;
            for (int k = 0; k < 3; ++k) {
                value += a[3 * row + k] * b[3 * k + column];
            }
            result.m[3 * row + column] = value;
        }
    }
    return result;
}

double determinant(const ModelTransform& t) {
    const double* m = t.m;
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

Point transformed(const ModelTransform& t, const Point& p) {
    const double* m = t.m;
    const double x = p.x, y = p.y, z = p.z;
    return {static_cast<float>(x * m[0] + y * m[3] + z * m[6] + m[9]),
            static_cast<float>(x * m[1] + y * m[4] + z * m[7] + m[10]),
            static_cast<float>(x * m[2] + y * m[5] + z * m[8] + m[11])};
}

bool read_object_type(const char* text, ModelObjectType& type) {
    constexpr std::pair<std::string_view, ModelObjectType> types[] = {
        {"model", ModelObjectType::model},     {"solidsupport", ModelObjectType::solid_support},
        {"support", ModelObjectType::support}, {"surface", ModelObjectType::surface},
        {"other", ModelObjectType::other},
    };
    for (const auto& [name, value] : types) {
        if (name == text) {
            type = value;
            return true;
        }
    }
    return false;
}

enum class NamespaceKind { core, production, other };

NamespaceKind kind_of(std::string_view uri) {
    return uri == core_namespace         ? NamespaceKind::core
           : uri == production_namespace ? NamespaceKind::production
                                         : NamespaceKind::other;
}

// Objects by part and id in one key.
std::uint64_t object_key(std::size_t part, std::uint32_t id) {
    return (static_cast<std::uint64_t>(part) << 32) | id;
}

} // namespace

void set_corner_normal(Facet& facet) {
    const auto corner = [&facet](int i) {
        const Point& p = facet.vertices[i];
        return Vector{p.x, p.y, p.z};
    };
    const UnitNormal n = right_hand_normal(corner(0), corner(1), corner(2));
    facet.normal = {n.x, n.y, n.z};
}

struct ModelReaderState {
    XML_Parser parser = nullptr;
    ModelReader* reader = nullptr;
    ModelFault fault;
    bool structure_pass = true;
    // The structure pass reads the parts without their meshes' lists,
    // unless that failed and it reads them again in full.
    bool skip_lists = true;
    MeshTextSkip skip;
    std::string skipped;  // the chunk as the parser sees it
    std::size_t part = 0; // the one open
    // What the part's text has shown: the root element, in the core
    // namespace, and the elements the root model must have.
    bool saw_model = false, saw_resources = false, saw_build = false;
    std::unordered_map<std::uint64_t, std::size_t> object_at; // by object_key, in the structure
    std::size_t round = 0;                                    // from 1 in the facet passes
    bool source_done = false;
    char chunk[chunk_size];
    // The object being read.
    ModelObjectEntry* object = nullptr;
    bool in_vertices = false, in_triangles = false;
    std::vector<Point> vertices;             // of a mesh object with an instance this round
    const ModelInstance* instance = nullptr; // this round's, or null
    bool instance_counted = false;           // its first facet given
    unsigned long long triangle = 0;         // of the object, from 1
    std::vector<ModelComponent> items;       // the root's build, each as a component of it
    // Facets read and not yet taken.
    Facet queue[queue_capacity];
    unsigned long long queue_instance[queue_capacity]; // the instance each facet is of
    unsigned long long instances_started = 0;          // in this pass
    std::size_t queued = 0, taken = 0;
    // The namespaces declared on the open elements, innermost last: the
    // parser leaves names as written, since resolving every one itself
    // takes it two fifths longer, and only the core's and the production
    // extension's matter here.
    struct Binding {
        std::string prefix; // "" for the default namespace
        std::string uri;
        NamespaceKind kind = NamespaceKind::other;
        int depth = 0; // of the element that declares it
    };
    std::vector<Binding> bindings;
    int depth = 0;
    int extension_depth = 0; // of the outermost element open in no core namespace, or 0
};

namespace {

const std::string& part_name(const ModelReaderState& s) {
    return s.reader->structure.parts[s.part].name;
}

void fail(ModelReaderState& s, ModelFaultKind kind, std::string detail = {},
          std::string target = {}) {
    if (s.fault.kind == ModelFaultKind::none) {
        s.fault.kind = kind;
        s.fault.part = part_name(s);
        s.fault.detail = std::move(detail);
        s.fault.target = std::move(target);
        s.fault.line = static_cast<long long>(XML_GetCurrentLineNumber(s.parser));
        if (s.object != nullptr) {
            s.fault.object = s.object->id;
            s.fault.triangle = s.triangle;
        }
    }
    XML_StopParser(s.parser, XML_FALSE);
}

// A fault found once the parts are read, placed in the root at `line`.
bool fail_in_root(ModelReaderState& s, ModelFaultKind kind, long long line, std::string detail,
                  std::string target = {}) {
    s.fault = {};
    s.fault.kind = kind;
    s.fault.part = s.reader->structure.parts.front().name;
    s.fault.line = line;
    s.fault.detail = std::move(detail);
    s.fault.target = std::move(target);
    return false;
}

ModelObjectEntry* find_object(ModelReaderState& s, std::size_t part, std::uint32_t id) {
    const auto found = s.object_at.find(object_key(part, id));
    return found == s.object_at.end() ? nullptr : &s.reader->structure.objects[found->second];
}

const ModelReaderState::Binding* binding_of(const ModelReaderState& s, std::string_view prefix) {
    for (auto b = s.bindings.rbegin(); b != s.bindings.rend(); ++b) {
        if (b->prefix == prefix) {
            return &*b;
        }
    }
    return nullptr;
}

// The production extension's path on an item or a component, or null.
const XML_Char* production_path(const ModelReaderState& s, const XML_Char** attributes) {
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
        const char* colon = std::strchr(a[0], ':');
        if (colon == nullptr || std::strcmp(colon + 1, "path") != 0) {
            continue;
        }
        const auto* b =
            binding_of(s, std::string_view(a[0], static_cast<std::size_t>(colon - a[0])));
        if (b != nullptr && b->kind == NamespaceKind::production) {
            return a[1];
        }
    }
    return nullptr;
}

// A path's part name as the package's entries are named, without its
// leading "/"; the package decodes its escapes.
std::string path_part(std::string_view path) {
    if (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    return std::string(path);
}

// The part a path names, added to the parts where new; the root is 0.
std::size_t named_part(ModelReaderState& s, const char* path) {
    const std::string name = path_part(path);
    std::vector<ModelPart>& parts = s.reader->structure.parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (same_name_ignoring_case(parts[i].name, name)) {
            return i;
        }
    }
    parts.push_back({name, static_cast<long long>(XML_GetCurrentLineNumber(s.parser)), 0});
    return parts.size() - 1;
}

// The extensions the model requires, each a prefix of a namespace declared
// on it: the production extension is read, the materials extension
// changes no shape, and any other stops the reading.
void check_required_extensions(ModelReaderState& s, std::string_view required) {
    while (!required.empty()) {
        const std::size_t start = required.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) {
            return;
        }
        required.remove_prefix(start);
        const std::string_view prefix = required.substr(0, required.find_first_of(" \t\r\n"));
        required.remove_prefix(prefix.size());
        const auto* b = binding_of(s, prefix);
        if (b == nullptr ||
            (b->kind != NamespaceKind::production && b->uri != material_namespace)) {
            fail(s, ModelFaultKind::required_extension, std::string(prefix),
                 b != nullptr ? b->uri : std::string());
            return;
        }
    }
}

void start_model(ModelReaderState& s, const XML_Char** attributes) {
    ModelStructure& structure = s.reader->structure;
    s.saw_model = true;
    ModelUnit unit = ModelUnit::millimeter;
    if (const XML_Char* name = attribute(attributes, "unit");
        name != nullptr && !read_model_unit(name, unit)) {
        fail(s, ModelFaultKind::unknown_unit, name);
        return;
    }
    if (s.part == 0) {
        structure.unit = unit;
    } else if (unit != structure.unit) {
        // No part says how a transform of the root and a mesh of another
        // unit combine; a guess would be a part the wrong size.
        fail(s, ModelFaultKind::unit_differs, std::string(model_unit_name(unit)),
             std::string(model_unit_name(structure.unit)));
        return;
    }
    if (const XML_Char* required = attribute(attributes, "requiredextensions");
        required != nullptr) {
        check_required_extensions(s, required);
    }
}

void start_object(ModelReaderState& s, const XML_Char** attributes) {
    ModelStructure& structure = s.reader->structure;
    std::uint32_t id = 0;
    if (!read_id(attribute(attributes, "id"), id)) {
        fail(s, ModelFaultKind::bad_number, "object id");
        return;
    }
    if (s.object_at.contains(object_key(s.part, id))) {
        fail(s, ModelFaultKind::object_twice);
        s.fault.object = id;
        return;
    }
    ModelObjectType type = ModelObjectType::model;
    if (const XML_Char* text = attribute(attributes, "type");
        text != nullptr && !read_object_type(text, type)) {
        fail(s, ModelFaultKind::bad_object_type, text);
        s.fault.object = id;
        return;
    }
    s.object_at.emplace(object_key(s.part, id), structure.objects.size());
    structure.objects.push_back({});
    s.object = &structure.objects.back();
    s.object->part = s.part;
    s.object->id = id;
    s.object->type = type;
    s.object->first_component = structure.components.size();
    s.triangle = 0;
}

// The part an item or a component names its object in: its own, or the
// one its path names, which only the root may name.
bool target_part(ModelReaderState& s, const XML_Char** attributes, std::size_t& part) {
    part = s.part;
    const XML_Char* path = production_path(s, attributes);
    if (path == nullptr) {
        return true;
    }
    if (s.part != 0) {
        fail(s, ModelFaultKind::path_outside_root, {}, path_part(path));
        return false;
    }
    part = named_part(s, path);
    return true;
}

// What a component and a build item both say: the object they name, the
// part it is in and the transform; false with the fault.
bool read_reference(ModelReaderState& s, const XML_Char** attributes, const char* what,
                    ModelComponent& reference) {
    const XML_Char* matrix = attribute(attributes, "transform");
    if (!read_id(attribute(attributes, "objectid"), reference.object) ||
        (matrix != nullptr && !read_transform(matrix, reference.transform))) {
        fail(s, ModelFaultKind::bad_number, what);
        return false;
    }
    reference.line = static_cast<long long>(XML_GetCurrentLineNumber(s.parser));
    return target_part(s, attributes, reference.part);
}

void start_component(ModelReaderState& s, const XML_Char** attributes) {
    ModelComponent component;
    if (!read_reference(s, attributes, "component", component)) {
        return;
    }
    // In its own part, defined before it is used, so that no object can
    // hold itself; one in another part is looked for once that is read.
    if (component.part == s.part) {
        const ModelObjectEntry* named = find_object(s, s.part, component.object);
        if (named == nullptr || named == s.object) {
            fail(s, ModelFaultKind::unknown_object, std::to_string(component.object));
            return;
        }
    }
    s.reader->structure.components.push_back(component);
    ++s.object->components;
}

void start_item(ModelReaderState& s, const XML_Char** attributes) {
    ModelComponent item;
    if (!read_reference(s, attributes, "build item", item)) {
        return;
    }
    if (item.part == s.part && find_object(s, s.part, item.object) == nullptr) {
        fail(s, ModelFaultKind::unknown_object, std::to_string(item.object));
        return;
    }
    s.items.push_back(item);
}

void start_structure_element(ModelReaderState& s, std::string_view name,
                             const XML_Char** attributes) {
    if (name == "model") {
        start_model(s, attributes);
    } else if (name == "resources") {
        s.saw_resources = true;
    } else if (name == "build") {
        s.saw_build = true;
        if (s.part == 0 && !s.saw_resources) { // the objects come first, or none are
            fail(s, ModelFaultKind::missing_element, "resources");
        }
    } else if (name == "object") {
        start_object(s, attributes);
    } else if (name == "mesh" && s.object != nullptr) {
        s.object->has_mesh = true;
    } else if (name == "component" && s.object != nullptr) {
        start_component(s, attributes);
    } else if (name == "item" && s.part == 0) { // the build of any other part is not used
        start_item(s, attributes);
    }
}

Facet facet_of(const ModelReaderState& s, const std::uint32_t (&v)[3]) {
    Facet facet;
    const ModelInstance& instance = *s.instance;
    for (int i = 0; i < 3; ++i) {
        // A mirroring transform turns the corners the other way round;
        // taken in reverse, the part keeps facing out.
        const int from = instance.mirrored && i > 0 ? 3 - i : i;
        facet.vertices[i] = transformed(instance.transform, s.vertices[v[from]]);
    }
    set_corner_normal(facet);
    return facet;
}

void start_triangle(ModelReaderState& s, const XML_Char** attributes) {
    ++s.triangle;
    if (s.instance == nullptr) {
        return;
    }
    std::uint32_t v[3];
    const char* names[3] = {"v1", "v2", "v3"};
    for (int i = 0; i < 3; ++i) {
        const XML_Char* text = attribute(attributes, names[i]);
        const IndexRead read = text == nullptr ? IndexRead::not_whole : read_index(text, v[i]);
        if (read == IndexRead::not_whole) {
            fail(s, ModelFaultKind::bad_number, names[i]);
            return;
        }
        if (read == IndexRead::too_large || v[i] >= s.vertices.size()) {
            fail(s, ModelFaultKind::index_out_of_range, text);
            s.fault.vertices = s.vertices.size();
            return;
        }
    }
    if (!s.instance_counted) { // the first facet of its instance
        ++s.instances_started;
        s.instance_counted = true;
    }
    s.queue_instance[s.queued] = s.instances_started;
    s.queue[s.queued++] = facet_of(s, v);
    if (s.queued == queue_capacity) {
        XML_StopParser(s.parser, XML_TRUE);
    }
}

void start_facet_element(ModelReaderState& s, std::string_view name, const XML_Char** attributes) {
    if (name == "object") {
        std::uint32_t id = 0;
        read_id(attribute(attributes, "id"), id);
        s.object = find_object(s, s.part, id);
        s.triangle = 0;
        s.vertices.clear();
        s.instance = s.object != nullptr && s.round <= s.object->instances.size()
                         ? &s.object->instances[s.round - 1]
                         : nullptr;
        s.instance_counted = false;
    } else if (name == "vertices") {
        s.in_vertices = true;
    } else if (name == "triangles") {
        s.in_triangles = true;
    } else if (name == "vertex" && s.in_vertices && s.instance != nullptr) {
        const XML_Char* x = attribute(attributes, "x");
        const XML_Char* y = attribute(attributes, "y");
        const XML_Char* z = attribute(attributes, "z");
        Point p{};
        if (x == nullptr || y == nullptr || z == nullptr || !read_real(x, p.x) ||
            !read_real(y, p.y) || !read_real(z, p.z)) {
            fail(s, ModelFaultKind::bad_number, "vertex");
            return;
        }
        s.vertices.push_back(p);
    } else if (name == "triangle" && s.in_triangles) {
        start_triangle(s, attributes);
    }
}

// The element's namespaces, from its xmlns attributes.
void bind_namespaces(ModelReaderState& s, const XML_Char** attributes) {
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
        if (std::strncmp(a[0], "xmlns", 5) == 0 && (a[0][5] == '\0' || a[0][5] == ':')) {
            s.bindings.push_back({a[0][5] == ':' ? a[0] + 6 : "", a[1], kind_of(a[1]), s.depth});
        }
    }
}

// An element's name within the core namespace, or "" for any other. A
// prefix that nothing declares, where `checked`, is a fault: the element
// is in no namespace at all, and the text is not what it seems.
std::string_view core_name(ModelReaderState& s, const XML_Char* name, bool checked) {
    const char* colon = std::strchr(name, ':');
    const std::string_view prefix =
        colon != nullptr ? std::string_view(name, static_cast<std::size_t>(colon - name))
                         : std::string_view{};
    for (auto b = s.bindings.rbegin(); b != s.bindings.rend(); ++b) {
        if (b->prefix == prefix) {
            return b->kind == NamespaceKind::core
                       ? std::string_view(colon != nullptr ? colon + 1 : name)
                       : std::string_view{};
        }
    }
    if (checked && !prefix.empty()) {
        fail(s, ModelFaultKind::undeclared_prefix, name);
    }
    return {}; // in no namespace
}

void XMLCALL start_element(void* context, const XML_Char* full_name, const XML_Char** attributes) {
    auto& s = *static_cast<ModelReaderState*>(context);
    ++s.depth;
    try {
        bind_namespaces(s, attributes);
        // What an extension's element holds is the extension's to define,
        // even a prefix it forgot to declare; among the core's elements
        // that is a fault.
        const bool in_extension = s.extension_depth != 0;
        const std::string_view name = core_name(s, full_name, !in_extension);
        if (name.empty()) {
            if (!in_extension) {
                s.extension_depth = s.depth;
            }
            return;
        }
        if (s.structure_pass) {
            start_structure_element(s, name, attributes);
        } else {
            start_facet_element(s, name, attributes);
        }
    } catch (const std::bad_alloc&) {
        fail(s, ModelFaultKind::no_memory);
    }
}

void XMLCALL end_element(void* context, const XML_Char* full_name) {
    auto& s = *static_cast<ModelReaderState*>(context);
    const std::string_view name = core_name(s, full_name, false);
    if (s.depth == s.extension_depth) {
        s.extension_depth = 0;
    }
    if (name == "object") {
        s.object = nullptr;
        s.instance = nullptr;
    } else if (name == "vertices") {
        s.in_vertices = false;
    } else if (name == "triangles") {
        s.in_triangles = false;
    }
    while (!s.bindings.empty() && s.bindings.back().depth == s.depth) {
        s.bindings.pop_back();
    }
    --s.depth;
}

// A model part has no use for a document type, whose entities could
// make a small file expand without end.
void XMLCALL refuse_doctype(void* context, const XML_Char* /*name*/, const XML_Char* /*system*/,
                            const XML_Char* /*public_id*/, int /*has_internal_subset*/) {
    fail(*static_cast<ModelReaderState*>(context), ModelFaultKind::doctype);
}

// 3MF's text is UTF-8; one declared otherwise is not a model as written.
void XMLCALL check_encoding(void* context, const XML_Char* /*version*/, const XML_Char* encoding,
                            int /*standalone*/) {
    if (encoding != nullptr && !same_name_ignoring_case(encoding, "UTF-8")) {
        fail(*static_cast<ModelReaderState*>(context), ModelFaultKind::not_utf8, encoding);
    }
}

// Each mesh object's instances: every way the build reaches it.
bool place_instances(ModelReaderState& s, ModelObjectEntry& object, const ModelTransform& transform,
                     long long item_line, int depth) {
    ModelStructure& structure = s.reader->structure;
    if (depth > deepest_components) {
        return fail_in_root(s, ModelFaultKind::too_deep, 0, {});
    }
    if (object.has_mesh) {
        if (object.type == ModelObjectType::other) { // not for making
            fail_in_root(s, ModelFaultKind::other_in_build, item_line, {});
            s.fault.object = object.id;
            return false;
        }
        if (++structure.instances > most_instances) {
            return fail_in_root(s, ModelFaultKind::too_many_instances, 0, {});
        }
        object.instances.push_back({transform, determinant(transform) < 0.0});
        ModelPart& part = structure.parts[object.part];
        part.rounds = std::max(part.rounds, object.instances.size());
        return true;
    }
    for (std::size_t i = 0; i < object.components; ++i) {
        const ModelComponent component = structure.components[object.first_component + i];
        ModelObjectEntry* held = find_object(s, component.part, component.object);
        if (!place_instances(s, *held, composed(component.transform, transform), item_line,
                             depth + 1)) {
            return false;
        }
    }
    return true;
}

bool start_parser(ModelReaderState& s) {
    if (s.parser != nullptr) {
        XML_ParserFree(s.parser);
    }
    s.parser = XML_ParserCreate(nullptr);
    if (s.parser == nullptr) {
        s.fault.kind = ModelFaultKind::no_memory;
        return false;
    }
    XML_SetUserData(s.parser, &s);
    XML_SetElementHandler(s.parser, start_element, end_element);
    XML_SetStartDoctypeDeclHandler(s.parser, refuse_doctype);
    XML_SetXmlDeclHandler(s.parser, check_encoding);
    s.source_done = false;
    s.object = nullptr;
    s.instance = nullptr;
    s.in_vertices = s.in_triangles = false;
    s.bindings.clear();
    s.depth = 0;
    s.extension_depth = 0;
    s.skip = {};
    return true;
}

// Opens the part at its first byte for a new parse; false with the fault.
bool open_part(ModelReaderState& s, std::size_t part) {
    ModelReader& reader = *s.reader;
    s.part = part;
    const ModelPart& opened = reader.structure.parts[part];
    if (const int error = reader.source.open(reader.source.context, part, opened.name);
        error != 0) {
        s.fault = {};
        if (error == ENOENT && part > 0) {
            return fail_in_root(s, ModelFaultKind::missing_part, opened.named_at, {}, opened.name);
        }
        s.fault.kind = error == ENOENT ? ModelFaultKind::missing_part : ModelFaultKind::read_failed;
        s.fault.part = opened.name;
        s.fault.target = opened.name;
        s.fault.error = error;
        return false;
    }
    return start_parser(s);
}

// Parses on until the queue holds a facet, the part ends or a fault is
// found. false with the fault.
bool parse_on(ModelReaderState& s) {
    ModelReader& reader = *s.reader;
    XML_ParsingStatus status;
    XML_GetParsingStatus(s.parser, &status);
    if (status.parsing == XML_SUSPENDED) {
        if (XML_ResumeParser(s.parser) == XML_STATUS_ERROR) {
            if (s.fault.kind == ModelFaultKind::none) {
                fail(s, ModelFaultKind::not_xml, XML_ErrorString(XML_GetErrorCode(s.parser)));
            }
            return false;
        }
        XML_GetParsingStatus(s.parser, &status);
        if (status.parsing == XML_SUSPENDED || s.queued > 0) {
            return true;
        }
    }
    while (!s.source_done && s.queued == 0) {
        const long got = reader.source.read(reader.source.context, s.chunk, sizeof s.chunk);
        if (got < 0) {
            s.fault.kind = ModelFaultKind::read_failed;
            s.fault.part = part_name(s);
            s.fault.error = static_cast<int>(-got);
            return false;
        }
        s.source_done = got == 0;
        const char* text = s.chunk;
        std::size_t size = static_cast<std::size_t>(got);
        if (s.structure_pass && s.skip_lists) {
            s.skipped.clear();
            skip_mesh_text(s.skip, {s.chunk, size}, s.source_done, s.skipped);
            text = s.skipped.data();
            size = s.skipped.size();
        }
        if (XML_Parse(s.parser, text, static_cast<int>(size), s.source_done) == XML_STATUS_ERROR) {
            if (s.fault.kind == ModelFaultKind::none) {
                fail(s, ModelFaultKind::not_xml, XML_ErrorString(XML_GetErrorCode(s.parser)));
            }
            return false;
        }
        if (s.fault.kind != ModelFaultKind::none) {
            return false;
        }
        XML_GetParsingStatus(s.parser, &status);
        if (status.parsing == XML_SUSPENDED) {
            return true;
        }
    }
    return true;
}

// One part's structure, read whole; false with the fault.
bool read_part_structure(ModelReaderState& s, std::size_t part) {
    s.saw_model = s.saw_resources = s.saw_build = false;
    bool read = open_part(s, part);
    while (read && !s.source_done) {
        read = parse_on(s);
    }
    if (!read) {
        return false;
    }
    if (!s.saw_model) {
        s.fault.kind = ModelFaultKind::not_a_model;
        s.fault.part = part_name(s);
        return false;
    }
    if (part == 0 && (!s.saw_resources || !s.saw_build)) {
        return fail_in_root(s, ModelFaultKind::missing_element, 0,
                            s.saw_resources ? "build" : "resources");
    }
    return true;
}

// What names an object in another part, once every part is read.
bool check_named_object(ModelReaderState& s, std::size_t part, std::uint32_t id, long long line) {
    if (find_object(s, part, id) != nullptr) {
        return true;
    }
    return fail_in_root(s, ModelFaultKind::not_in_part, line, std::to_string(id),
                        s.reader->structure.parts[part].name);
}

// Starts round `round` of part `part` from its first byte.
bool start_round(ModelReaderState& s, std::size_t part, std::size_t round) {
    s.round = round;
    s.queued = s.taken = 0;
    return open_part(s, part);
}

// The first part from `part` on with an instance, or the parts' count.
std::size_t part_with_rounds(const ModelReaderState& s, std::size_t part) {
    const std::vector<ModelPart>& parts = s.reader->structure.parts;
    while (part < parts.size() && parts[part].rounds == 0) {
        ++part;
    }
    return part;
}

// The first round of the first part that has one, for a new pass.
bool start_pass(ModelReaderState& s) {
    s.instances_started = 0;
    const std::size_t part = part_with_rounds(s, 0);
    if (part == s.reader->structure.parts.size()) {
        s.round = 0; // nothing to give
        return true;
    }
    return start_round(s, part, 1);
}

// The structure pass: every part's objects and components, the root's
// build, then every mesh's instances. false with the fault.
bool read_structure(ModelReaderState& s) {
    for (std::size_t part = 0; part < s.reader->structure.parts.size(); ++part) {
        if (!read_part_structure(s, part)) {
            return false;
        }
    }
    for (const ModelComponent& component : s.reader->structure.components) {
        if (!check_named_object(s, component.part, component.object, component.line)) {
            return false;
        }
    }
    for (const ModelComponent& item : s.items) {
        if (!check_named_object(s, item.part, item.object, item.line)) {
            return false;
        }
    }
    for (const ModelComponent& item : s.items) {
        if (!place_instances(s, *find_object(s, item.part, item.object), item.transform, item.line,
                             0)) {
            return false;
        }
    }
    return true;
}

// Nothing of the structure kept but the root's name.
void restart_structure(ModelReaderState& s) {
    ModelStructure& structure = s.reader->structure;
    ModelPart root = structure.parts.front();
    structure = {};
    structure.parts.push_back(root);
    s.fault = {};
    s.object_at.clear();
    s.items.clear();
}

} // namespace

bool open_model(ModelReader& reader, const ModelSource& source, std::string_view root,
                ModelFault& fault) {
    reader.source = source;
    reader.structure = {};
    reader.structure.parts.push_back({std::string(root), 0, 0});
    reader.instance_number = 0;
    auto* s = new (std::nothrow) ModelReaderState;
    if (s == nullptr) {
        fault.kind = ModelFaultKind::no_memory;
        return false;
    }
    reader.state = s;
    s->reader = &reader;
    s->structure_pass = true;
    bool read = read_structure(*s);
    if (!read && s->fault.kind != ModelFaultKind::read_failed &&
        s->fault.kind != ModelFaultKind::no_memory) {
        // Whatever is wrong is told as the whole text shows it.
        s->skip_lists = false;
        restart_structure(*s);
        read = read_structure(*s);
    }
    s->structure_pass = false;
    if (read) {
        read = start_pass(*s);
    }
    if (!read) {
        fault = s->fault;
        return false;
    }
    return true;
}

ModelRead read_model_facet(ModelReader& reader, Facet& facet, ModelFault& fault) {
    ModelReaderState& s = *reader.state;
    for (;;) {
        if (s.taken < s.queued) {
            reader.instance_number = s.queue_instance[s.taken];
            facet = s.queue[s.taken++];
            return ModelRead::facet;
        }
        s.queued = s.taken = 0;
        if (s.round == 0) {
            return ModelRead::end;
        }
        XML_ParsingStatus status;
        XML_GetParsingStatus(s.parser, &status);
        if (s.source_done && status.parsing != XML_SUSPENDED) {
            // The part's round is over: its next, or the next part's first.
            std::size_t part = s.part, round = s.round + 1;
            if (round > reader.structure.parts[part].rounds) {
                part = part_with_rounds(s, part + 1);
                round = 1;
            }
            if (part == reader.structure.parts.size()) {
                s.round = 0;
                return ModelRead::end;
            }
            if (!start_round(s, part, round)) {
                fault = s.fault;
                return ModelRead::fault;
            }
        }
        if (!parse_on(s)) {
            fault = s.fault;
            return ModelRead::fault;
        }
    }
}

bool restart_model(ModelReader& reader, ModelFault& fault) {
    ModelReaderState& s = *reader.state;
    reader.instance_number = 0;
    if (!start_pass(s)) {
        fault = s.fault;
        return false;
    }
    return true;
}

void close_model(ModelReader& reader) {
    if (reader.state != nullptr) {
        if (reader.state->parser != nullptr) {
            XML_ParserFree(reader.state->parser);
        }
        delete reader.state;
        reader.state = nullptr;
    }
}

} // namespace tubewrap
