// The bend, away from the page's own thread: the WebAssembly build of the
// tool's core, given the part once, a model to bend onto once, and the
// values each time.
import createTubewrap from './tubewrap_page.js';

let part = { pointer: 0, size: 0 };
// The model's bytes, which a new module reads again.
let model = null; // { name, bytes }
// The pass under way and the facets it has written, as last reported:
// how far a bend that runs out of memory got.
let progress = { pass: 0, written: 0 };

function load() {
    return createTubewrap({
        onProgress(pass, taken, size, written) {
            progress = { pass, written };
            postMessage({ type: 'progress', pass, taken, size, written });
        },
    });
}

let ready = load();

function keepPart(module, bytes) {
    if (part.pointer !== 0) {
        module._free(part.pointer);
    }
    // One byte at least, so that an empty file still has a place.
    part = { pointer: module._malloc(Math.max(bytes.byteLength, 1)), size: bytes.byteLength };
    module.HEAPU8.set(new Uint8Array(bytes), part.pointer);
}

// The model read and held by the module; its faces, the words against
// it, and its triangles for the view.
function keepModel(module, name, bytes) {
    model = { name, bytes };
    const pointer = module._malloc(Math.max(bytes.byteLength, 1));
    module.HEAPU8.set(new Uint8Array(bytes), pointer);
    const read = module.readModel(name, pointer, bytes.byteLength);
    module._free(pointer);
    const at = module._tubewrap_model_corners();
    const count = module._tubewrap_model_corner_count();
    return {
        read,
        faces: module.UTF8ToString(module._tubewrap_model_faces()),
        alert: module.UTF8ToString(module._tubewrap_model_alert()),
        corners: module.HEAPU8.slice(at, at + count * 4).buffer,
    };
}

// What the module left of its last run: its words, and the mesh, copied out.
function reply(module, id, bent) {
    const answer = {
        type: 'bent',
        id,
        bent,
        status: module.UTF8ToString(module._tubewrap_status()),
        alert: module.UTF8ToString(module._tubewrap_alert()),
        radius: module._tubewrap_radius(),
        mesh: null,
    };
    if (bent) {
        const at = module._tubewrap_mesh();
        answer.mesh = module.HEAPU8.slice(at, at + module._tubewrap_mesh_size()).buffer;
    }
    module._tubewrap_release_mesh();
    return answer;
}

// request.options is the module's PageOptions as a JavaScript object
// (src/web/page_exports.cpp); the part goes by its place in memory.
function bend(module, request) {
    const started = performance.now();
    progress = { pass: 0, written: 0 };
    const answer = reply(module, request.id, module.bend(request.options, part.pointer, part.size));
    // When it began, as a time the page can place on its own timeline.
    answer.startedAt = performance.timeOrigin + started;
    answer.milliseconds = performance.now() - started;
    postMessage(answer, answer.mesh ? [answer.mesh] : []);
}

// The module aborts where the browser gives it no more memory, and the
// mesh's copy out of it fails likewise: either way a new module, which
// starts small, takes the part over from the old one's memory and says
// what happened in the command's words.
function ranShort(error) {
    return error instanceof WebAssembly.RuntimeError || error instanceof RangeError;
}

async function afterShortfall(module, request) {
    const bytes = module.HEAPU8.slice(part.pointer, part.pointer + part.size).buffer;
    part = { pointer: 0, size: 0 };
    ready = load();
    const fresh = await ready;
    keepPart(fresh, bytes);
    if (model) {
        keepModel(fresh, model.name, model.bytes);
    }
    fresh.explainMemoryShort(request.options, part.pointer, part.size, progress.pass,
        progress.written);
    postMessage(reply(fresh, request.id, false));
}

onmessage = async (event) => {
    let module;
    try {
        module = await ready;
    } catch (error) {
        postMessage({ type: 'failed', id: event.data.id, why: String(error) });
        return;
    }
    const request = event.data;
    try {
        if (request.type === 'part') {
            keepPart(module, request.bytes);
            postMessage({ type: 'kept', id: request.id });
        } else if (request.type === 'model') {
            const answer = keepModel(module, request.name, request.bytes);
            postMessage({ type: 'model', id: request.id, ...answer }, [answer.corners]);
        } else if (request.type === 'bend') {
            try {
                bend(module, request);
            } catch (error) {
                if (!ranShort(error)) {
                    throw error;
                }
                await afterShortfall(module, request);
            }
        }
    } catch (error) {
        if (request.type === 'model') { // the page waits for the model's answer
            postMessage({ type: 'model', id: request.id, read: false, faces: '',
                alert: `tubewrap: the model could not be read: ${error}`, corners: null });
        } else {
            postMessage({ type: 'failed', id: request.id, why: String(error) });
        }
    }
};
