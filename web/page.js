// The page: the part chosen or dropped, the tube's values from the fields
// or a model's round face to bend onto, the bend in a worker after each
// change, and what it said and made.
import { makeView } from './view.js';

const $ = (id) => document.getElementById(id);
const result = $('result');
const statusText = $('status');
const alertText = $('alert');
const download = $('download-stl');
const downloadPackage = $('download-3mf');
const progressBox = $('progress-box');
const progress = $('progress');
const progressLabel = $('progress-label');
const view = makeView($('viewport'));

const passNames = ['Bending', 'Surveying the part', 'Bending, refined'];
const worker = new Worker(new URL('./bend_worker.js', import.meta.url), { type: 'module' });

// All that the page keeps between events, changed only by the functions
// just below it.
const state = {
    part: null,           // { bytes, name }: the part chosen
    model: null,          // { name }: the model to bend onto, once the worker read it
    reading: 0,           // files chosen and not yet read
    shown: null,          // { mesh, options }: the bend shown, its binary STL and options
    nextId: 1,            // of the next request to the worker
    typing: 0,            // the timer of a value being typed, 0 once it rests
    running: null,        // { id, options, started }: the bend in the worker
    waiting: false,       // the values changed while it ran
    packageRequest: null, // { id, name }: the 3MF being written
    wanted: null,         // 'stl' or '3mf': a download asked for before the bend shown was
                          // that of the fields' values
};

// From a change until the result shown is that of the fields' values.
function busy() {
    return state.reading > 0 || state.typing !== 0 || state.running !== null || state.waiting;
}

// The result is busy meanwhile, so that a screen reader waits for the
// summary of the last change.
function changed() {
    result.setAttribute('aria-busy', String(busy()));
}

function readingFiles(step) {
    state.reading += step;
    changed();
}

function keepPart(bytes, name) {
    state.part = { bytes, name };
    state.wanted = null; // it was for the part before
}

function keepModel(name) {
    state.model = name === null ? null : { name };
    state.wanted = null;
}

function keepShown(mesh, asked) {
    state.shown = mesh ? { mesh, options: asked } : null;
}

// A value being typed is bent once it rests, or at once when a download
// cannot wait.
function valueChanged(delay) {
    clearTimeout(state.typing);
    state.typing = setTimeout(valueRested, delay);
    changed();
}

function valueRested() {
    clearTimeout(state.typing);
    state.typing = 0;
    requestBend();
    changed();
}

// The bend to post now, or null: one runs, and another follows it.
function bendAsked(asked) {
    if (state.running) {
        state.waiting = true;
        return null;
    }
    state.waiting = false;
    state.running = { id: state.nextId++, options: asked, started: performance.now() };
    changed();
    return state.running;
}

// What ended: the request, and whether the values changed while it ran.
function bendEnded() {
    const ended = { request: state.running, stale: state.waiting };
    state.running = null;
    changed();
    return ended;
}

function packageAsked(name) {
    state.packageRequest = { id: state.nextId++, name };
    return state.packageRequest;
}

function packageEnded() {
    const asked = state.packageRequest;
    state.packageRequest = null;
    return asked;
}

// A download asked for before the bend shown was that of the fields'
// values, made once it is.
function downloadWanted(kind) {
    state.wanted = kind;
}

function takeWanted() {
    const kind = state.wanted;
    state.wanted = null;
    return kind;
}

// "label.stl" -> "label-bent.stl" (or "label-bent.3mf").
function bentName(name, extension = 'stl') {
    const stem = name.replace(/\.(stl|3mf)$/i, '');
    return `${stem || 'part'}-bent.${extension}`;
}

function savedAs(bytes, type, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// The fields' values as the module's PageOptions (src/web/page_exports.cpp),
// for the part chosen, written as binary STL.
function options() {
    const size = document.querySelector('input[name=size]:checked').value;
    const face = $('face').value;
    return {
        tube: {
            radius: size === 'radius' ? $('radius').value : '',
            diameter: size === 'diameter' ? $('diameter').value : '',
            angle: size === 'angle' ? $('angle').value : '',
            fit: size === 'fit',
            inside: $('inside').checked,
            axis: $('axis').value,
            center: $('center').checked,
            onSurface: $('on-surface').checked,
        },
        tolerance: $('tolerance').value,
        maxFacets: $('max-facets').value,
        inputName: state.part.name,
        outputName: bentName(state.part.name),
        threeMf: false,
        // --onto: the tube's fields are not the command's then
        onto: state.model !== null,
        face: face ? Number(face) : 0,
        placing: {
            at: $('at').value,
            along: $('along').value,
            overlap: $('overlap').value,
            engrave: $('engrave').checked,
        },
        withModel: false,
    };
}

// The same bend written as a 3MF package, with the model where asked.
function packageOptions(asked) {
    return { ...asked, outputName: bentName(asked.inputName, '3mf'), threeMf: true,
        withModel: asked.onto && $('with-model').checked };
}

// With a model, its face sets the tube: the command takes none of the
// tube's options with --onto.
function enableSizeFields() {
    const size = document.querySelector('input[name=size]:checked').value;
    for (const field of ['radius', 'diameter', 'angle']) {
        $(field).disabled = field !== size;
    }
    const onto = state.model !== null;
    $('tube-size').disabled = onto;
    $('tube-placing').disabled = onto;
    for (const field of ['at', 'along', 'overlap', 'engrave', 'with-model', 'no-model']) {
        $(field).disabled = !onto;
    }
    $('face').disabled = !onto || $('face').options.length === 0;
}

function stopped(why) {
    return `tubewrap: the bend stopped: ${why}`;
}

// The worker's time for a bend, on the page's performance timeline (a
// reply from a module that failed to load has none).
function measureBend(name, reply) {
    if (reply.milliseconds !== undefined) {
        performance.measure(name, { start: Math.max(reply.startedAt - performance.timeOrigin, 0),
            duration: reply.milliseconds });
    }
}

function showProgress(label) {
    progress.value = 0;
    progressLabel.textContent = label;
    progressBox.hidden = false;
}

// Nothing bent to show or save, and why not.
function showNoResult(alert) {
    keepShown(null);
    statusText.textContent = '';
    alertText.textContent = alert;
    download.disabled = true;
    downloadPackage.disabled = true;
    view.clearBent();
}

function showBent(reply, asked) {
    keepShown(reply.mesh, asked);
    alertText.textContent = reply.alert;
    statusText.textContent = reply.status;
    download.disabled = false;
    downloadPackage.disabled = state.packageRequest !== null;
    view.showBent(reply.mesh, reply.radius, asked.tube.axis);
}

function requestBend() {
    if (!state.part) {
        return;
    }
    const asked = options();
    const request = bendAsked(asked);
    if (request) {
        showProgress(passNames[0]);
        worker.postMessage({ type: 'bend', id: request.id, options: asked });
    }
}

function finished(reply) {
    if (!state.running) { // the second of a failed module's replies, to the part and the bend
        return;
    }
    measureBend('tubewrap: bend', reply);
    progressBox.hidden = true;
    const { request, stale } = bendEnded();
    if (stale) { // the values changed meanwhile: this result is already old
        requestBend();
        return;
    }
    performance.measure('tubewrap: request to result', { start: request.started });
    if (reply.type === 'failed') {
        showNoResult(stopped(reply.why));
    } else if (reply.bent) {
        showBent(reply, request.options);
    } else {
        showNoResult(reply.alert);
    }
    const wanted = takeWanted();
    if (wanted && state.shown) {
        startDownload(wanted);
    }
}

function packageWritten(reply) {
    const asked = packageEnded();
    measureBend('tubewrap: bend to 3MF', reply);
    progressBox.hidden = true;
    downloadPackage.disabled = state.shown === null;
    if (reply.type === 'bent' && reply.bent) {
        savedAs(reply.mesh, 'model/3mf', asked.name);
    } else {
        alertText.textContent = reply.alert || stopped(reply.why);
    }
}

worker.onmessage = (event) => {
    const reply = event.data;
    if (reply.type === 'progress') {
        progressLabel.textContent = passNames[reply.pass] || passNames[0];
        progress.value = reply.size > 0 ? Math.min(reply.taken / reply.size, 1) : 0;
    } else if (reply.type === 'model') {
        modelRead(reply);
    } else if (reply.type === 'bent' || reply.type === 'failed') {
        if (state.packageRequest && reply.id === state.packageRequest.id) {
            packageWritten(reply);
        } else {
            finished(reply);
        }
    }
};

// The model's round faces, each as --faces words it, by its number.
function listFaces(faces) {
    const select = $('face');
    select.replaceChildren();
    for (const line of faces.split('\n').filter((text) => text !== '')) {
        const option = document.createElement('option');
        option.value = line.slice(0, line.indexOf(':'));
        option.textContent = line;
        select.appendChild(option);
    }
}

function modelRead(reply) {
    readingFiles(-1);
    listFaces(reply.read ? reply.faces : '');
    view.showModel(reply.read ? reply.corners : null);
    enableSizeFields();
    if (state.part) {
        requestBend();
    } else {
        alertText.textContent = reply.alert;
    }
}

// Busy until the worker has read it, and the bends are onto it from then on.
async function chooseModel(file) {
    readingFiles(1);
    let bytes;
    try {
        bytes = await file.arrayBuffer();
    } catch (error) {
        readingFiles(-1);
        throw error;
    }
    keepModel(file.name);
    worker.postMessage({ type: 'model', id: 0, name: file.name, bytes });
}

function dropModel() {
    keepModel(null);
    $('model').value = '';
    listFaces('');
    view.showModel(null);
    enableSizeFields();
    requestBend();
}

// Busy from the choice on: the file is read before anything is shown.
async function choosePart(file) {
    readingFiles(1);
    try {
        const bytes = await file.arrayBuffer();
        keepPart(bytes, file.name);
        showNoResult('');
        const started = performance.now();
        let triangles = 0;
        try {
            triangles = view.showFlat(bytes);
        } catch (error) { // the core's reader says what is wrong with the file
            view.clearBent();
        }
        performance.measure('tubewrap: flat view', { start: started, detail: { triangles } });
        worker.postMessage({ type: 'part', id: 0, bytes: bytes.slice(0) });
        requestBend();
    } finally {
        readingFiles(-1);
    }
}

$('part').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file) {
        choosePart(file);
    }
});

const drop = $('drop');
document.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
});
document.addEventListener('dragleave', () => drop.classList.remove('over'));
document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    const file = event.dataTransfer.files[0];
    if (file) {
        choosePart(file);
    }
});

$('model').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (file) {
        chooseModel(file);
    }
});
$('no-model').addEventListener('click', dropModel);

// The package's choice changes no bend: it is read as the 3MF is written.
$('settings').addEventListener('input', (event) => {
    if (['part', 'model', 'with-model'].includes(event.target.id)) {
        return;
    }
    enableSizeFields();
    valueChanged(event.target.type === 'text' ? 250 : 0);
});
$('settings').addEventListener('submit', (event) => event.preventDefault());

for (const radio of document.querySelectorAll('input[name=show]')) {
    radio.addEventListener('change', () => view.show(radio.value));
}

// The bend shown: its STL as the view has it, or the same bend again,
// written as 3MF by the core.
function startDownload(kind) {
    const { mesh, options: asked } = state.shown;
    if (kind === 'stl') {
        savedAs(mesh, 'model/stl', bentName(asked.inputName));
    } else if (!state.packageRequest) {
        const request = packageAsked(bentName(asked.inputName, '3mf'));
        downloadPackage.disabled = true;
        showProgress('Writing 3MF');
        worker.postMessage({ type: 'bend', id: request.id, options: packageOptions(asked) });
    }
}

// A download is of the fields' values: where the bend shown is not yet
// theirs, it waits for theirs, asked for at once if still being typed.
function downloadClicked(kind) {
    if (!state.shown) {
        return;
    }
    if (!busy()) {
        startDownload(kind);
        return;
    }
    downloadWanted(kind);
    if (state.typing !== 0) {
        valueRested();
    }
}

download.addEventListener('click', () => downloadClicked('stl'));
downloadPackage.addEventListener('click', () => downloadClicked('3mf'));
$('fit-view').addEventListener('click', () => view.fit());

enableSizeFields();
changed();
