#include "threemf/model_reader.h"

#include "geometry/facet_normal.h"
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

bool read_index(const char* text, std::uint32_t& value) {
    const std::string_view digits(text);
    const char* end = digits.data() + digits.size();
    const auto read = std::from_chars(digits.data(), end, value);
    return read.ec == std::errc{} && read.ptr == end;
}

// Twelve numbers apart by whitespace.
bool read_transform(const char* text, ModelTransform& transform) {
    const char* p = text;
    for (double& value : transform.m) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
            ++p;
        }
        const char* start = p;
        while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
            ++p;
        }
        const std::string word(start, p);
        if (word.empty() || !read_real(word.c_str(), value)) {
            return false;
        }
    }
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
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

} // namespace

bool is_model_unit(const std::string& unit) {
    for (const char* known : {"micron", "millimeter", "centimeter", "inch", "foot", "meter"}) {
        if (unit == known) {
            return true;
        }
    }
    return false;
}

struct ModelReaderState {
    XML_Parser parser = nullptr;
    ModelReader* reader = nullptr;
    ModelFault fault;
    bool structure_pass = true;
    // The structure pass reads the part without its meshes' lists, unless
    // that failed and it reads it again in full.
    bool skip_lists = true;
    MeshTextSkip skip;
    std::string skipped;    // the chunk as the parser sees it
    bool saw_model = false; // the root element, in the core namespace
    std::unordered_map<std::uint32_t, std::size_t> object_at; // by id, in the structure
    std::size_t round = 0;                                    // from 1 in the facet passes
    bool source_done = false;
    char chunk[chunk_size];
    // The object being read.
    int depth_in_resources = 0;
    ModelObjectEntry* object = nullptr;
    bool in_vertices = false, in_triangles = false, in_components = false, in_build = false;
    std::vector<Point> vertices;             // of a mesh object with an instance this round
    const ModelInstance* instance = nullptr; // this round's, or null
    bool instance_counted = false;           // its first facet given
    unsigned long long triangle = 0;         // of the object, from 1
    std::vector<std::pair<std::uint32_t, ModelTransform>> items; // the build's
    // Facets read and not yet taken.
    Facet queue[queue_capacity];
    unsigned long long queue_instance[queue_capacity]; // the instance each facet is of
    unsigned long long instances_started = 0;          // in this pass
    std::size_t queued = 0, taken = 0;
    // The namespaces declared on the open elements, innermost last: the
    // parser leaves names as written, since resolving every one itself
    // takes it two fifths longer, and only the core's matter here.
    struct Binding {
        std::string prefix; // "" for the default namespace
        bool core = false;
        int depth = 0; // of the element that declares it
    };
    std::vector<Binding> bindings;
    int depth = 0;
};

namespace {

void fail(ModelReaderState& s, ModelFaultKind kind, std::string detail = {}) {
    if (s.fault.kind == ModelFaultKind::none) {
        s.fault.kind = kind;
        s.fault.detail = std::move(detail);
        s.fault.line = static_cast<long long>(XML_GetCurrentLineNumber(s.parser));
        if (s.object != nullptr) {
            s.fault.object = s.object->id;
            s.fault.triangle = s.triangle;
        }
    }
    XML_StopParser(s.parser, XML_FALSE);
}

ModelObjectEntry* find_object(ModelReaderState& s, std::uint32_t id) {
    const auto found = s.object_at.find(id);
    return found == s.object_at.end() ? nullptr : &s.reader->structure.objects[found->second];
}

void start_structure_element(ModelReaderState& s, std::string_view name,
                             const XML_Char** attributes) {
    ModelStructure& structure = s.reader->structure;
    if (name == "model") {
        s.saw_model = true;
        if (const XML_Char* unit = attribute(attributes, "unit"); unit != nullptr) {
            structure.unit = unit;
            if (!is_model_unit(structure.unit)) {
                fail(s, ModelFaultKind::unknown_unit, structure.unit);
            }
        }
        if (const XML_Char* required = attribute(attributes, "requiredextensions");
            required != nullptr &&
            std::string_view(required).find_first_not_of(" \t\r\n") != std::string_view::npos) {
            fail(s, ModelFaultKind::required_extension, required);
        }
    } else if (name == "object") {
        std::uint32_t id = 0;
        const XML_Char* text = attribute(attributes, "id");
        if (text == nullptr || !read_index(text, id)) {
            fail(s, ModelFaultKind::bad_number, "object id");
            return;
        }
        if (s.object_at.contains(id)) {
            fail(s, ModelFaultKind::unknown_object, "object " + std::to_string(id) + " twice");
            return;
        }
        s.object_at.emplace(id, structure.objects.size());
        structure.objects.push_back({});
        s.object = &structure.objects.back();
        s.object->id = id;
        s.object->first_component = structure.components.size();
        s.triangle = 0;
    } else if (name == "mesh" && s.object != nullptr) {
        s.object->has_mesh = true;
    } else if (name == "component" && s.object != nullptr) {
        ModelComponent component;
        const XML_Char* id = attribute(attributes, "objectid");
        const XML_Char* transform = attribute(attributes, "transform");
        if (id == nullptr || !read_index(id, component.object) ||
            (transform != nullptr && !read_transform(transform, component.transform))) {
            fail(s, ModelFaultKind::bad_number, "component");
            return;
        }
        // Defined before it is used, so that no object can hold itself.
        if (find_object(s, component.object) == s.object ||
            find_object(s, component.object) == nullptr) {
            fail(s, ModelFaultKind::unknown_object, id);
            return;
        }
        structure.components.push_back(component);
        ++s.object->components;
    } else if (name == "item") {
        std::uint32_t id = 0;
        ModelTransform transform;
        const XML_Char* text = attribute(attributes, "objectid");
        const XML_Char* matrix = attribute(attributes, "transform");
        if (text == nullptr || !read_index(text, id) ||
            (matrix != nullptr && !read_transform(matrix, transform))) {
            fail(s, ModelFaultKind::bad_number, "build item");
            return;
        }
        if (find_object(s, id) == nullptr) {
            fail(s, ModelFaultKind::unknown_object, text);
            return;
        }
        s.items.emplace_back(id, transform);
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
    const auto corner = [&facet](int i) {
        const Point& p = facet.vertices[i];
        return Vector{p.x, p.y, p.z};
    };
    const UnitNormal n = right_hand_normal(corner(0), corner(1), corner(2));
    facet.normal = {n.x, n.y, n.z};
    return facet;
}

void start_facet_element(ModelReaderState& s, std::string_view name, const XML_Char** attributes) {
    if (name == "object") {
        std::uint32_t id = 0;
        const XML_Char* text = attribute(attributes, "id");
        read_index(text != nullptr ? text : "", id);
        s.object = find_object(s, id);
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
        ++s.triangle;
        if (s.instance == nullptr) {
            return;
        }
        std::uint32_t v[3];
        const char* names[3] = {"v1", "v2", "v3"};
        for (int i = 0; i < 3; ++i) {
            const XML_Char* text = attribute(attributes, names[i]);
            if (text == nullptr || !read_index(text, v[i])) {
                fail(s, ModelFaultKind::bad_number, names[i]);
                return;
            }
            if (v[i] >= s.vertices.size()) {
                fail(s, ModelFaultKind::index_out_of_range);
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
}

// The element's namespaces, from its xmlns attributes.
void bind_namespaces(ModelReaderState& s, const XML_Char** attributes) {
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
        if (std::strncmp(a[0], "xmlns", 5) == 0 && (a[0][5] == '\0' || a[0][5] == ':')) {
            s.bindings.push_back({a[0][5] == ':' ? a[0] + 6 : "",
                                  std::string_view(a[1]) == core_namespace, s.depth});
        }
    }
}

// An element's name within the core namespace, or "" for any other.
std::string_view core_name(const ModelReaderState& s, const XML_Char* name) {
    const char* colon = std::strchr(name, ':');
    const std::string_view prefix =
        colon != nullptr ? std::string_view(name, static_cast<std::size_t>(colon - name))
                         : std::string_view{};
    for (auto b = s.bindings.rbegin(); b != s.bindings.rend(); ++b) {
        if (b->prefix == prefix) {
            return b->core ? std::string_view(colon != nullptr ? colon + 1 : name)
                           : std::string_view{};
        }
    }
    return {}; // in no namespace, or one never declared
}

void XMLCALL start_element(void* context, const XML_Char* full_name, const XML_Char** attributes) {
    auto& s = *static_cast<ModelReaderState*>(context);
    ++s.depth;
    try {
        bind_namespaces(s, attributes);
        const std::string_view name = core_name(s, full_name);
        if (name.empty()) {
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
    const std::string_view name = core_name(s, full_name);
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
    fail(*static_cast<ModelReaderState*>(context), ModelFaultKind::not_xml,
         "a document type declaration");
}

// Each mesh object's instances: every way the build reaches it.
bool place_instances(ModelReaderState& s, ModelObjectEntry& object, const ModelTransform& transform,
                     int depth) {
    ModelStructure& structure = s.reader->structure;
    if (depth > deepest_components) {
        s.fault.kind = ModelFaultKind::too_deep;
        return false;
    }
    if (object.has_mesh) {
        if (++structure.instances > most_instances) {
            s.fault.kind = ModelFaultKind::too_many_instances;
            return false;
        }
        object.instances.push_back({transform, determinant(transform) < 0.0});
        structure.rounds = std::max(structure.rounds, object.instances.size());
        return true;
    }
    for (std::size_t i = 0; i < object.components; ++i) {
        const ModelComponent component = structure.components[object.first_component + i];
        ModelObjectEntry* part = find_object(s, component.object);
        if (!place_instances(s, *part, composed(component.transform, transform), depth + 1)) {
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
    s.source_done = false;
    s.object = nullptr;
    s.instance = nullptr;
    s.in_vertices = s.in_triangles = false;
    s.bindings.clear();
    s.depth = 0;
    return true;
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

// Starts round `round` from the part's first byte.
bool start_round(ModelReaderState& s, std::size_t round) {
    ModelReader& reader = *s.reader;
    if (const int error = reader.source.rewind(reader.source.context); error != 0) {
        s.fault.kind = ModelFaultKind::read_failed;
        s.fault.error = error;
        return false;
    }
    s.round = round;
    s.queued = s.taken = 0;
    if (round == 1) {
        s.instances_started = 0;
    }
    return start_parser(s);
}

} // namespace

// The structure pass: objects, components and the build, then every
// mesh's instances. false with the fault.
bool read_structure(ModelReaderState& s) {
    bool read = start_parser(s);
    while (read && !s.source_done) {
        read = parse_on(s);
    }
    if (read && !s.saw_model) {
        s.fault.kind = ModelFaultKind::not_a_model;
        read = false;
    }
    if (read) {
        for (auto& [id, transform] : s.items) {
            if (!place_instances(s, *find_object(s, id), transform, 0)) {
                return false;
            }
        }
    }
    return read;
}

// Back to the part's first byte, with nothing of the structure kept.
bool restart_structure(ModelReaderState& s) {
    ModelReader& reader = *s.reader;
    reader.structure = {};
    s.fault = {};
    s.saw_model = false;
    s.object_at.clear();
    s.items.clear();
    s.skip = {};
    if (const int error = reader.source.rewind(reader.source.context); error != 0) {
        s.fault.kind = ModelFaultKind::read_failed;
        s.fault.error = error;
        return false;
    }
    return true;
}

bool open_model(ModelReader& reader, const ModelSource& source, ModelFault& fault) {
    reader.source = source;
    reader.structure = {};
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
        read = restart_structure(*s) && read_structure(*s);
    }
    s->structure_pass = false;
    if (read) {
        read = start_round(*s, 1);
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
        if (s.round == 0 || s.round > reader.structure.rounds) {
            return ModelRead::end;
        }
        XML_ParsingStatus status;
        XML_GetParsingStatus(s.parser, &status);
        if (s.source_done && status.parsing != XML_SUSPENDED) {
            if (s.round == reader.structure.rounds) {
                s.round = 0;
                return ModelRead::end;
            }
            if (!start_round(s, s.round + 1)) {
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
    if (reader.structure.rounds == 0) {
        s.round = 0;
        return true;
    }
    if (!start_round(s, 1)) {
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
