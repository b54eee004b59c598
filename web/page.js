// The page: the part chosen or dropped, the tube's values from the fields,
// the bend in a worker after each change, and what it said and made.
import { makeView } from './view.js';

const $ = (id) => document.getElementById(id);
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

const part = { bytes: null, name: '' };
let bentMesh = null;
let nextId = 1;
let typing = 0; // the timer of a value being typed
let running = null; // the request in the worker
let waiting = false; // a change came while it ran

// What the page did last, for its tests and benchmark.
// `settled`: the shown result is that of the values in the fields.
window.tubewrapPage = { bends: 0, lastBendMilliseconds: 0, lastViewMilliseconds: 0, settled: true };

// "label.stl" -> "label-bent.stl" (or "label-bent.3mf").
function bentName(name, extension = 'stl') {
    const stem = name.replace(/\.(stl|3mf)$/i, '');
    return `${stem || 'part'}-bent.${extension}`;
}

// The 3MF is made when asked for, from the values of the bend shown.
let packageRequest = null;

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
// for the part chosen, written as binary STL or as a 3MF package.
function options(extension = 'stl') {
    const size = document.querySelector('input[name=size]:checked').value;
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
        inputName: part.name,
        outputName: bentName(part.name, extension),
        threeMf: extension === '3mf',
    };
}

function enableSizeFields() {
    const size = document.querySelector('input[name=size]:checked').value;
    for (const field of ['radius', 'diameter', 'angle']) {
        $(field).disabled = field !== size;
    }
}

function requestBend() {
    if (!part.bytes) {
        window.tubewrapPage.settled = true;
        return;
    }
    window.tubewrapPage.settled = false;
    if (running) {
        waiting = true;
        return;
    }
    waiting = false;
    running = { id: nextId++, axis: $('axis').value, started: performance.now() };
    progress.value = 0;
    progressLabel.textContent = passNames[0];
    progressBox.hidden = false;
    worker.postMessage({ type: 'bend', id: running.id, options: options() });
}

function finished(reply) {
    const request = running;
    running = null;
    progressBox.hidden = true;
    if (waiting) { // the values changed meanwhile: this result is already old
        requestBend();
        return;
    }
    window.tubewrapPage.lastBendMilliseconds = reply.milliseconds;
    window.tubewrapPage.lastRoundTripMilliseconds = performance.now() - request.started;
    if (reply.type === 'failed') {
        statusText.textContent = '';
        alertText.textContent = `tubewrap: the bend stopped: ${reply.why}`;
        bentMesh = null;
        download.disabled = true;
        downloadPackage.disabled = true;
        view.clearBent();
        window.tubewrapPage.settled = typing === 0;
        return;
    }
    alertText.textContent = reply.alert;
    statusText.textContent = reply.status;
    if (reply.bent) {
        bentMesh = reply.mesh;
        download.disabled = false;
        downloadPackage.disabled = false;
        view.showBent(reply.mesh, reply.radius, request.axis);
    } else {
        bentMesh = null;
        download.disabled = true;
        downloadPackage.disabled = true;
        view.clearBent();
    }
    window.tubewrapPage.bends += 1;
    window.tubewrapPage.settled = typing === 0;
}

worker.onmessage = (event) => {
    const reply = event.data;
    if (reply.type === 'progress') {
        progressLabel.textContent = passNames[reply.pass] || passNames[0];
        progress.value = reply.size > 0 ? Math.min(reply.taken / reply.size, 1) : 0;
    } else if (packageRequest && reply.id === packageRequest.id &&
        (reply.type === 'bent' || reply.type === 'failed')) {
        const asked = packageRequest;
        packageRequest = null;
        progressBox.hidden = true;
        downloadPackage.disabled = false;
        if (reply.type === 'bent' && reply.bent) {
            savedAs(reply.mesh, 'model/3mf', asked.name);
        } else {
            alertText.textContent = reply.alert || `tubewrap: the bend stopped: ${reply.why}`;
        }
    } else if (reply.type === 'bent' || reply.type === 'failed') {
        finished(reply);
    }
};

async function choosePart(file) {
    const bytes = await file.arrayBuffer();
    part.bytes = bytes;
    part.name = file.name;
    bentMesh = null;
    download.disabled = true;
    downloadPackage.disabled = true;
    statusText.textContent = '';
    alertText.textContent = '';
    const started = performance.now();
    window.tubewrapPage.flatTriangles = 0;
    try {
        window.tubewrapPage.flatTriangles = view.showFlat(bytes);
    } catch (error) { // the core's reader says what is wrong with the file
        view.clearBent();
    }
    window.tubewrapPage.lastViewMilliseconds = performance.now() - started;
    window.tubewrapPage.settled = false;
    worker.postMessage({ type: 'part', id: 0, bytes: bytes.slice(0) });
    requestBend();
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

$('settings').addEventListener('input', (event) => {
    if (event.target.id === 'part') {
        return;
    }
    enableSizeFields();
    clearTimeout(typing); // a value being typed is bent once it rests
    window.tubewrapPage.settled = false;
    typing = setTimeout(() => {
        typing = 0;
        requestBend();
    }, event.target.type === 'text' ? 250 : 0);
});
$('settings').addEventListener('submit', (event) => event.preventDefault());

for (const radio of document.querySelectorAll('input[name=show]')) {
    radio.addEventListener('change', () => view.show(radio.value));
}

download.addEventListener('click', () => {
    if (bentMesh) {
        savedAs(bentMesh, 'model/stl', bentName(part.name));
    }
});

// The same bend again, written as 3MF by the core (the view keeps the STL).
downloadPackage.addEventListener('click', () => {
    if (!bentMesh || running || packageRequest) {
        return;
    }
    downloadPackage.disabled = true;
    packageRequest = { id: nextId++, name: bentName(part.name, '3mf') };
    progress.value = 0;
    progressLabel.textContent = 'Writing 3MF';
    progressBox.hidden = false;
    worker.postMessage({ type: 'bend', id: packageRequest.id, options: options('3mf') });
});

enableSizeFields();
