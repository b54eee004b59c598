// The bend, away from the page's own thread: the WebAssembly build of the
// tool's core, given the part once and the tube's values each time.
import createTubewrap from './tubewrap_page.js';

let part = { pointer: 0, size: 0 };

const ready = createTubewrap({
    onProgress(pass, taken, size, written) {
        postMessage({ type: 'progress', pass, taken, size, written });
    },
});

function keepPart(module, bytes) {
    if (part.pointer !== 0) {
        module._free(part.pointer);
    }
    // One byte at least, so that an empty file still has a place.
    part = { pointer: module._malloc(Math.max(bytes.byteLength, 1)), size: bytes.byteLength };
    module.HEAPU8.set(new Uint8Array(bytes), part.pointer);
}

// request.options is the module's PageOptions as a JavaScript object
// (src/web/page_exports.cpp); the part goes by its place in memory.
function bend(module, request) {
    const started = performance.now();
    const bent = module.bend(request.options, part.pointer, part.size);
    const reply = {
        type: 'bent',
        id: request.id,
        bent,
        status: module.UTF8ToString(module._tubewrap_status()),
        alert: module.UTF8ToString(module._tubewrap_alert()),
        radius: module._tubewrap_radius(),
        mesh: null,
    };
    if (bent) {
        const at = module._tubewrap_mesh();
        reply.mesh = module.HEAPU8.slice(at, at + module._tubewrap_mesh_size()).buffer;
    }
    module._tubewrap_release_mesh();
    // When it began, as a time the page can place on its own timeline.
    reply.startedAt = performance.timeOrigin + started;
    reply.milliseconds = performance.now() - started;
    postMessage(reply, reply.mesh ? [reply.mesh] : []);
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
        } else if (request.type === 'bend') {
            bend(module, request);
        }
    } catch (error) {
        // An abort inside the module (memory exhausted) leaves it unusable.
        postMessage({ type: 'failed', id: request.id, why: String(error) });
    }
};
