#include "source/facet_source.h"

#include <algorithm>
#include <cmath>

namespace tubewrap {

InputShape detect_input_form(ByteReader& in, long long size) {
    const std::size_t buffered = ensure_available(in, binary_head_size);
    const std::string_view head{in.buffer + in.pos, std::min(buffered, binary_head_size)};
    return {form_of_head(head, size), size};
}

bool tell_foreign_text(ByteReader& in, InputFault& fault) {
    if (begins_with_solid({in.buffer + in.pos, in.end - in.pos})) { // STL, told from the head
        return true;
    }
    const std::size_t buffered = ensure_available(in, foreign_head_size);
    switch (foreign_text_form({in.buffer + in.pos, std::min(buffered, foreign_head_size)})) {
    case ForeignText::none:
        return true;
    case ForeignText::obj:
        fault = {};
        fault.kind = FaultKind::obj_input;
        return false;
    case ForeignText::bare_model:
        fault = {};
        fault.kind = FaultKind::bare_model_input;
        return false;
    }
    return true;
}

bool open_facet_source(FacetSource& source, ByteReader& in, const InputShape& shape,
                       bool every_solid, InputFault& fault) {
    source.form = shape.form;
    switch (shape.form) {
    case InputForm::ascii:
        source.ascii.in = &in;
        source.ascii.every_solid = every_solid;
        return open_ascii_stl(source.ascii, fault);
    case InputForm::binary:
        source.binary.in = &in;
        open_binary_stl(source.binary);
        return true;
    case InputForm::three_mf:
        source.package.package = shape.package;
        source.package.unit = shape.package->model.structure.unit;
        return true;
    case InputForm::damaged_binary:
        break;
    }
    const std::size_t buffered = std::min(in.end - in.pos, binary_head_size);
    describe_damaged_binary({in.buffer + in.pos, buffered}, shape.size, fault);
    return false;
}

bool scale_to_millimetres(Facet& facet, ModelUnit unit) {
    for (Point& v : facet.vertices) {
        v = {in_millimetres(v.x, unit), in_millimetres(v.y, unit), in_millimetres(v.z, unit)};
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
            return false;
        }
    }
    set_corner_normal(facet);
    return true;
}

} // namespace tubewrap
