// The page in a real browser: parts chosen by the file input, bent in
// the page, and the downloads held to the native tool's bytes for the
// same options, clicked as a value changes too; a bad file's words; a
// value typed bent once it rests, and a change during a bend bent after
// it; a bend beyond the page's memory, or the browser's, said in the
// command's words; the view framed as the part changes, and turned by the
// keys; a model's round faces listed and bent onto, the downloads the
// command's --onto bytes, and a model without one refused in its words;
// nothing asked of any other origin; a screenshot of a label on a model
// for docs/.
//
//   node --test web/tests/page_test.mjs   (after tools/build_web)
//
// TUBEWRAP_NATIVE names the native tool (default build-ci-gcc/tubewrap,
// else build/tubewrap); TUBEWRAP_SCREENSHOT where the screenshot goes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveFolder } from './site_server.mjs';
import { launchBrowser } from './browser.mjs';
import { measures, settled as pageSettled } from './page_signals.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const site = join(root, 'build-web/site');
const examples = join(root, 'examples');
const native = (process.env.TUBEWRAP_NATIVE && resolve(process.env.TUBEWRAP_NATIVE)) ||
    [join(root, 'build-ci-gcc/tubewrap'), join(root, 'build/tubewrap')].find(existsSync);
// Into the build, unless asked for docs/page.png: a check leaves the tree as it was.
const screenshot = process.env.TUBEWRAP_SCREENSHOT || join(root, 'build-web/page.png');

let server;
let browser;
let page;
let scratch;
const outside = []; // requests that left the page's origin

before(async () => {
    assert.ok(existsSync(join(site, 'index.html')), 'no build-web/site: run tools/build_web');
    assert.ok(native && existsSync(native), 'no native tubewrap: set TUBEWRAP_NATIVE');
    scratch = mkdtempSync(join(tmpdir(), 'tubewrap-page-test-'));
    server = await serveFolder(site);
    browser = await launchBrowser();
    page = await browser.context.newPage();
    browser.context.on('request', (request) => {
        const url = request.url();
        if (!url.startsWith(`${server.origin}/`) && !url.startsWith('blob:') &&
            !url.startsWith('data:')) {
            outside.push(url);
        }
    });
    page.on('pageerror', (error) => outside.push(`page error: ${error.message}`));
    await page.goto(`${server.origin}/`);
});

after(async () => {
    await browser?.close();
    await server?.close();
    if (scratch) {
        rmSync(scratch, { recursive: true, force: true });
    }
});

// The native tool on a file named as the page names it, in a folder of
// its own so that its messages name it the same: exit status, stderr,
// and the bytes written.
function runNative(name, bytes, options) {
    const folder = mkdtempSync(join(scratch, 'native-'));
    writeFileSync(join(folder, name), bytes);
    const run = spawnSync(native, [...options, '--binary', name, 'out.stl'], { cwd: folder });
    const out = join(folder, 'out.stl');
    return { status: run.status, errors: run.stderr.toString(),
        bytes: existsSync(out) ? readFileSync(out) : null };
}

// The native tool as the user runs it for an output of this name.
function runNativeInto(name, bytes, options, output) {
    const folder = mkdtempSync(join(scratch, 'native-'));
    writeFileSync(join(folder, name), bytes);
    const run = spawnSync(native, [...options, name, output], { cwd: folder });
    const out = join(folder, output);
    return { status: run.status, errors: run.stderr.toString(),
        bytes: existsSync(out) ? readFileSync(out) : null };
}

async function choose(name, bytes) {
    await page.setInputFiles('#part', { name, mimeType: 'model/stl', buffer: bytes });
}

// Once the page has read it and bent the part onto it.
async function chooseModel(name, bytes) {
    await page.setInputFiles('#model', { name, mimeType: 'model/stl', buffer: bytes });
    await settled();
}

// The native tool with the model beside the part, both named as the page
// names them, as the user runs it for an output of this name.
function runNativeOnto(model, part, options, output) {
    const folder = mkdtempSync(join(scratch, 'native-'));
    writeFileSync(join(folder, model.name), model.bytes);
    writeFileSync(join(folder, part.name), part.bytes);
    const run = spawnSync(native, ['--onto', model.name, ...options, part.name, output],
        { cwd: folder });
    const out = join(folder, output);
    return { status: run.status, out: run.stdout.toString(), errors: run.stderr.toString(),
        bytes: existsSync(out) ? readFileSync(out) : null };
}

// STL text of triangles given as corner triples, their normals left to
// the reader.
function stlText(name, triangles) {
    const lines = [`solid ${name}`];
    for (const corners of triangles) {
        lines.push('  facet normal 0 0 0', '    outer loop');
        for (const [x, y, z] of corners) {
            lines.push(`      vertex ${x.toPrecision(9)} ${y.toPrecision(9)} ${z.toPrecision(9)}`);
        }
        lines.push('    endloop', '  endfacet');
    }
    lines.push(`endsolid ${name}`, '');
    return Buffer.from(lines.join('\n'));
}

// A pipe standing on z = 0, as an export at `sides` facets a turn would
// make it: two round faces, its wall (radius `outer`) and its bore, with
// flat rings at its ends.
function pipeModel(outer, inner, height, sides) {
    const at = (r, i, z) => [r * Math.cos(2 * Math.PI * i / sides),
        r * Math.sin(2 * Math.PI * i / sides), z];
    const triangles = [];
    for (let i = 0; i < sides; ++i) {
        const [o0, o1, i0, i1] = [[outer, i], [outer, i + 1], [inner, i], [inner, i + 1]];
        const b = (p) => at(p[0], p[1], 0);
        const t = (p) => at(p[0], p[1], height);
        triangles.push([b(o0), b(o1), t(o1)], [b(o0), t(o1), t(o0)]); // the wall, outwards
        triangles.push([b(i0), t(i1), b(i1)], [b(i0), t(i0), t(i1)]); // the bore, towards the axis
        triangles.push([t(o0), t(o1), t(i1)], [t(o0), t(i1), t(i0)]); // the top
        triangles.push([b(o0), b(i1), b(o1)], [b(o0), b(i0), b(i1)]); // the bottom
    }
    return stlText('pipe', triangles);
}

// A cube of side `size`: flat faces only.
function cubeModel(size) {
    const c = (x, y, z) => [x * size, y * size, z * size];
    const quads = [
        [c(0, 0, 0), c(0, 1, 0), c(1, 1, 0), c(1, 0, 0)], [c(0, 0, 1), c(1, 0, 1), c(1, 1, 1), c(0, 1, 1)],
        [c(0, 0, 0), c(1, 0, 0), c(1, 0, 1), c(0, 0, 1)], [c(0, 1, 0), c(0, 1, 1), c(1, 1, 1), c(1, 1, 0)],
        [c(0, 0, 0), c(0, 0, 1), c(0, 1, 1), c(0, 1, 0)], [c(1, 0, 0), c(1, 1, 0), c(1, 1, 1), c(1, 0, 1)],
    ];
    return stlText('cube', quads.flatMap(([a, b, d, e]) => [[a, b, d], [a, d, e]]));
}

// Once the shown result is that of the fields' values.
const settled = () => pageSettled(page);

// The summary, which must name what it should.
async function summaryWith(text) {
    await settled();
    const summary = (await page.getByRole('status', { includeHidden: true }).textContent()).trim();
    const alert = (await page.getByRole('alert', { includeHidden: true }).textContent()).trim();
    assert.ok(summary.includes(text), `the summary "${summary}" lacks "${text}" (alert: "${alert}")`);
    return summary;
}

async function alertWith(text) {
    await settled();
    const alert = (await page.getByRole('alert', { includeHidden: true }).textContent()).trim();
    assert.ok(alert.includes(text), `the alert "${alert}" lacks "${text}"`);
    return alert;
}

// The command line's defaults, as a fresh page has them.
async function defaults() {
    const noModel = page.getByRole('button', { name: 'Onto a tube instead' });
    if (await noModel.isEnabled()) {
        await noModel.click();
    }
    await page.getByLabel('By radius').check();
    await page.getByLabel(/^Inside the tube/).uncheck();
    await page.getByLabel('Axis the tube runs along').selectOption('y');
    await page.getByLabel(/^Centre the part/).uncheck();
    await page.getByLabel(/^Rest the part/).uncheck();
    await page.getByLabel(/^Tolerance/).fill('0.01');
    await page.getByLabel(/^Most facets/).fill('10000000');
    await page.getByLabel('Bent, on the tube').check();
}

// The sample label chosen and bent with the defaults but the radius;
// its bytes.
async function labelBent(radius) {
    await defaults();
    const label = readFileSync(join(examples, 'flat_label.stl'));
    await choose('flat_label.stl', label);
    await page.getByLabel(/^Radius/).fill(radius);
    await summaryWith(`radius ${radius},`);
    return label;
}

async function downloaded(button = /^Download STL/) {
    const [file] = await Promise.all([
        page.waitForEvent('download'),
        page.getByRole('button', { name: button }).click(),
    ]);
    const path = join(scratch, `download-${Date.now()}`);
    await file.saveAs(path);
    return { name: file.suggestedFilename(), bytes: readFileSync(path) };
}

function sameBytes(actual, expected, what) {
    assert.ok(expected && expected.length > 84, `${what}: the native tool wrote nothing`);
    assert.equal(actual.length, expected.length, `${what}: sizes`);
    assert.ok(actual.equals(expected), `${what}: the bytes differ from the native tool's`);
}

// What the view shows, from a screenshot of it: how many distinct colours
// (a blank view has one or two), and the box of the part's own orange
// pixels in fractions of the view's width and height (the tube is blue,
// the background grey; left > right where no part is seen).
async function viewSeen() {
    await page.evaluate(() => new Promise((done) => // a frame drawn since
        requestAnimationFrame(() => requestAnimationFrame(done))));
    const shot = await page.locator('#viewport').screenshot();
    const seen = await page.evaluate(async (png) => {
        const image = await createImageBitmap(await (await fetch(`data:image/png;base64,${png}`)).blob());
        const canvas = new OffscreenCanvas(image.width, image.height);
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0);
        const pixels = context.getImageData(0, 0, image.width, image.height).data;
        const colours = new Set();
        const box = { left: image.width, right: -1, top: image.height, bottom: -1 };
        for (let i = 0; i < pixels.length; i += 4) {
            const [r, g, b] = [pixels[i], pixels[i + 1], pixels[i + 2]];
            if (i % 28 === 0) {
                colours.add((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
            }
            if (r > 90 && r - b > 40 && r > g) {
                const x = (i / 4) % image.width;
                const y = Math.floor(i / 4 / image.width);
                box.left = Math.min(box.left, x);
                box.right = Math.max(box.right, x + 1);
                box.top = Math.min(box.top, y);
                box.bottom = Math.max(box.bottom, y + 1);
            }
        }
        return { colours: colours.size, left: box.left / image.width,
            right: box.right / image.width, top: box.top / image.height,
            bottom: box.bottom / image.height };
    }, shot.toString('base64'));
    return { ...seen, shot };
}

// The part seen whole, clear of the view's edges, and filling a good share
// of its width or height.
function framed(seen, what) {
    const where = `(${['left', 'right', 'top', 'bottom'].map((side) => seen[side].toFixed(3))})`;
    assert.ok(seen.right > seen.left, `${what}: no part in view`);
    assert.ok(seen.left > 0.01 && seen.top > 0.01 && seen.right < 0.99 && seen.bottom < 0.99,
        `${what}: the part reaches the view's edge ${where}`);
    assert.ok(Math.max(seen.right - seen.left, seen.bottom - seen.top) > 0.5,
        `${what}: the part fills little of the view ${where}`);
}

test('the radius bends the chosen part to the native tool\'s bytes', async () => {
    await defaults();
    const label = readFileSync(join(examples, 'flat_label.stl'));
    await choose('flat_label.stl', label);
    await page.getByLabel(/^Radius/).fill('30');
    const summary = await summaryWith('radius 30,');
    const expected = runNative('flat_label.stl', label, ['-r', '30']);
    assert.equal(expected.status, 0);
    // The same words but the seconds.
    const words = (text) => text.trim().replace(/, [0-9.]+ s$/, '');
    assert.equal(words(summary), words(expected.errors));
    const file = await downloaded();
    assert.equal(file.name, 'flat_label-bent.stl');
    sameBytes(file.bytes, expected.bytes, '-r 30');
});

test('a closed ring by --fit, the part inside, across x, matches too', async () => {
    await defaults();
    const box = readFileSync(join(examples, 'box.stl'));
    await choose('box.stl', box);
    await page.getByLabel('Fit: the part once around').check();
    await summaryWith('(fit: 40 mm once around)');
    let expected = runNative('box.stl', box, ['--fit']);
    assert.equal(expected.status, 0);
    sameBytes((await downloaded()).bytes, expected.bytes, '--fit');

    await page.getByLabel('By radius').check();
    await page.getByLabel(/^Radius/).fill('12.5');
    await page.getByLabel(/^Inside the tube/).check();
    await page.getByLabel('Axis the tube runs along').selectOption('x');
    await page.getByLabel(/^Tolerance/).fill('0.002');
    await summaryWith('radius 12.5 inside,');
    expected = runNative('box.stl', box, ['-r', '12.5', '--inside', '--axis', 'x', '-t', '0.002']);
    assert.equal(expected.status, 0);
    sameBytes((await downloaded()).bytes, expected.bytes, '-r 12.5 --inside --axis x -t 0.002');
});

test('a 3MF package is read and shown flat, and both downloads match the native tool', async () => {
    await defaults();
    // A package of the sample part, as the native tool writes one.
    const made = runNativeInto('flat_label.stl', readFileSync(join(examples, 'flat_label.stl')),
        ['-q', '-r', '1000', '-t', '0'], 'label.3mf');
    assert.equal(made.status, 0, made.errors);
    const packageBytes = made.bytes;
    await choose('label.3mf', packageBytes);
    await page.getByLabel(/^Radius/).fill('30');
    const summary = await summaryWith('read from 3MF');
    // Every triangle of the package's build drawn flat.
    assert.equal((await measures(page, 'tubewrap: flat view')).at(-1).detail.triangles, 68);
    const stl = runNative('label.3mf', packageBytes, ['-r', '30']);
    assert.equal(stl.status, 0);
    const words = (text) => text.trim().replace(/, [0-9.]+ s$/, '');
    assert.equal(words(summary), words(stl.errors));
    sameBytes((await downloaded()).bytes, stl.bytes, '3MF in, STL out');

    const package3mf = runNativeInto('label.3mf', packageBytes, ['-r', '30'], 'out.3mf');
    assert.equal(package3mf.status, 0);
    const file = await downloaded(/^Download 3MF/);
    assert.equal(file.name, 'label-bent.3mf');
    sameBytes(file.bytes, package3mf.bytes, '3MF in, 3MF out');

    // An STL part downloaded as 3MF: the command's package for it.
    const label = readFileSync(join(examples, 'flat_label.stl'));
    await choose('flat_label.stl', label);
    await summaryWith('radius 30,');
    const fromStl = runNativeInto('flat_label.stl', label, ['-r', '30'], 'out.3mf');
    const again = await downloaded(/^Download 3MF/);
    assert.equal(again.name, 'flat_label-bent.3mf');
    sameBytes(again.bytes, fromStl.bytes, 'STL in, 3MF out');
});

test('a bad file is told in the command\'s words, and the next part still bends', async () => {
    await defaults();
    const bad = Buffer.from('solid s\n facet normal 0 0 1\n  outer loop\n   vertex 1 2 x3\n');
    await page.getByLabel(/^Radius/).fill('40');
    await choose('bad.stl', bad);
    const expected = runNative('bad.stl', bad, ['-r', '40']);
    assert.equal(expected.status, 1);
    assert.equal(await alertWith('bad.stl'), expected.errors.trim());
    assert.ok(await page.getByRole('button', { name: /^Download STL/ }).isDisabled());

    const label = readFileSync(join(examples, 'flat_label.stl'));
    await choose('flat_label.stl', label);
    await summaryWith('radius 40,');
    assert.equal((await page.getByRole('alert', { includeHidden: true }).textContent()).trim(), '');
    sameBytes((await downloaded()).bytes, runNative('flat_label.stl', label, ['-r', '40']).bytes,
        'after the bad file');

    // A refusal, with its advice, is said likewise; and a value the
    // command would refuse.
    await page.getByLabel(/^Radius/).fill('3');
    assert.equal(await alertWith('overlap itself'),
        runNative('flat_label.stl', label, ['-r', '3']).errors.trim());
    await page.getByLabel(/^Radius/).fill('25.5mm');
    assert.equal(await alertWith('25.5mm'), 'tubewrap: invalid radius "25.5mm": expected a number');
});

test('a value being typed is bent once, when it has rested 250 ms', async () => {
    await defaults();
    const label = readFileSync(join(examples, 'flat_label.stl'));
    await choose('flat_label.stl', label);
    const radius = page.getByLabel(/^Radius/);
    await radius.fill('30');
    await settled();
    // The time of each key, taken before the page's own handler sees it.
    await page.evaluate(() => document.addEventListener('input', () => {
        window.lastKeyAt = performance.now();
    }, { capture: true }));
    const before = (await measures(page, 'tubewrap: bend')).length;
    await radius.selectText();
    await radius.pressSequentially('35.5', { delay: 30 });
    await summaryWith('radius 35.5,');
    assert.equal((await measures(page, 'tubewrap: bend')).length - before, 1,
        'a bend for each key, not one for the value');
    const asked = (await measures(page, 'tubewrap: request to result')).at(-1).startTime;
    const lastKey = await page.evaluate(() => window.lastKeyAt);
    assert.ok(asked - lastKey >= 249, `bent ${asked - lastKey} ms after the last key`);
    sameBytes((await downloaded()).bytes, runNative('flat_label.stl', label, ['-r', '35.5']).bytes,
        'the value typed');
});

test('a download clicked as a value changes is of the new value, STL and 3MF alike', async () => {
    const label = await labelBent('30');
    // The change and the click in one go: within the rest a typed value
    // waits for, or before a box's bend has started.
    const cases = [
        { what: 'STL, a radius typed', field: 'radius', value: '33', button: 'download-stl',
            options: ['-r', '33'] },
        { what: '3MF, a radius typed', field: 'radius', value: '37', button: 'download-3mf',
            options: ['-r', '37'] },
        { what: 'STL, a box ticked', field: 'inside', button: 'download-stl',
            options: ['-r', '37', '--inside'] },
        { what: '3MF, a tolerance typed', field: 'tolerance', value: '0.002',
            button: 'download-3mf', options: ['-r', '37', '--inside', '-t', '0.002'] },
    ];
    const words = (text) => text.trim().replace(/, [0-9.]+ s$/, '');
    for (const c of cases) {
        const [file] = await Promise.all([
            page.waitForEvent('download'),
            page.evaluate(({ field, value, button }) => {
                const input = document.getElementById(field);
                if (value === undefined) {
                    input.click();
                } else {
                    input.value = value;
                    input.dispatchEvent(new Event('input', { bubbles: true }));
                }
                document.getElementById(button).click();
            }, c),
        ]);
        const path = join(scratch, `download-${Date.now()}`);
        await file.saveAs(path);
        const threeMf = c.button === 'download-3mf';
        const expected = threeMf ? runNativeInto('flat_label.stl', label, c.options, 'out.3mf')
            : runNative('flat_label.stl', label, c.options);
        assert.equal(expected.status, 0, expected.errors);
        assert.equal(file.suggestedFilename(), `flat_label-bent.${threeMf ? '3mf' : 'stl'}`);
        sameBytes(readFileSync(path), expected.bytes, c.what);
        // And the bend on screen is the one downloaded.
        assert.equal(words(await summaryWith('facets read')),
            words(runNative('flat_label.stl', label, c.options).errors), c.what);
    }
});

// A flat sheet of cells `width` by `depth` (across the bend and along it)
// at z 0, two facets each, as binary STL: of 500 by 200 cells 0.4 by 0.1,
// big enough that its bend keeps the worker busy for a while; of cells 40
// wide, cut by a fine refinement into a great many.
function sheet(columns, rows, width = 0.4, depth = 0.1) {
    const bytes = Buffer.alloc(84 + 100 * columns * rows);
    bytes.writeUInt32LE(2 * columns * rows, 80);
    let at = 84;
    const facet = (...corners) => {
        bytes.writeFloatLE(1, at + 8); // the normal, 0 0 1
        corners.forEach(([x, y], i) => {
            bytes.writeFloatLE(x, at + 12 + 12 * i);
            bytes.writeFloatLE(y, at + 16 + 12 * i);
        });
        at += 50;
    };
    for (let i = 0; i < columns; ++i) {
        for (let j = 0; j < rows; ++j) {
            const [x0, x1, y0, y1] = [width * i, width * (i + 1), depth * j, depth * (j + 1)];
            facet([x0, y0], [x1, y0], [x1, y1]);
            facet([x0, y0], [x1, y1], [x0, y1]);
        }
    }
    return bytes;
}

test('a change while a bend runs is bent after it, and that result is shown', async () => {
    await defaults();
    const part = sheet(500, 200);
    await choose('sheet.stl', part);
    await page.getByLabel(/^Radius/).fill('100');
    await summaryWith('200000 facets read');
    const before = (await measures(page, 'tubewrap: bend')).length;
    // Inside, and, once its bend is under way (the progress bar shown),
    // centred as well; the result busy all the while.
    const busy = await page.evaluate(() => new Promise((done) => {
        const result = document.getElementById('result');
        const progress = document.getElementById('progress-box');
        const seen = [];
        new MutationObserver((records, observer) => {
            if (!progress.hidden) {
                observer.disconnect();
                seen.push(result.getAttribute('aria-busy'));
                document.getElementById('center').click();
                seen.push(result.getAttribute('aria-busy'));
                done(seen);
            }
        }).observe(progress, { attributes: true, attributeFilter: ['hidden'] });
        document.getElementById('inside').click();
        seen.push(result.getAttribute('aria-busy'));
    }));
    assert.deepEqual(busy, ['true', 'true', 'true'], 'busy: changed, bending, changed again');
    await summaryWith('radius 100 inside,');
    assert.equal(await page.locator('#result').getAttribute('aria-busy'), 'false');
    assert.equal((await measures(page, 'tubewrap: bend')).length - before, 2,
        'the bend under way and the one after it');
    assert.ok(await page.getByLabel(/^Centre the part/).isChecked());
    const expected = runNative('sheet.stl', part, ['-r', '100', '--inside', '--center']);
    assert.equal(expected.status, 0, expected.errors);
    assert.notDeepEqual(expected.bytes,
        runNative('sheet.stl', part, ['-r', '100', '--inside']).bytes, 'centring moves nothing');
    sameBytes((await downloaded()).bytes, expected.bytes, 'the values after the change');
});

test('a refinement beyond the page\'s memory is refused before it starts, with a -t', async () => {
    await defaults();
    // 20000 facets 40 wide, which -t 3e-05 on a tube of radius 10 cuts into
    // more than 50 million.
    const strip = sheet(1, 10000, 40, 0.01);
    await page.getByLabel(/^Radius/).fill('10');
    await page.getByLabel(/^Tolerance/).fill('3e-05');
    await page.getByLabel(/^Most facets/).fill('1000000000');
    await choose('strip.stl', strip);
    const alert = await alertWith('strip.stl');
    const said = alert.match(/^tubewrap: strip\.stl: refining to within 3e-05 would write about (\d+) million facets, more than the page's memory holds \(20 million\); -t ([0-9.e+-]+) fits$/);
    assert.ok(said, `the alert "${alert}"`);
    assert.ok(await page.getByRole('button', { name: /^Download STL/ }).isDisabled());
    // The estimate is the native tool's order: at most what it may write.
    const most = runNative('strip.stl', strip, ['-r', '10', '-t', '3e-05', '--max-facets', '1']);
    const bound = Number(most.errors.match(/would write up to (\d+) facets/)[1]);
    assert.ok(Number(said[1]) * 1e6 <= bound * 1.01 && Number(said[1]) * 1e6 > bound * 0.8,
        `about ${said[1]} million against at most ${bound}`);
    // The tolerance named writes no more than the page holds.
    const fitting = spawnSync(native, ['-q', '-r', '10', '-t', said[2], '--max-facets', '20000000',
        '--binary', '-', '/dev/null'], { input: strip });
    assert.equal(fitting.status, 0, fitting.stderr.toString());
    // And the page goes on.
    await page.getByLabel(/^Tolerance/).fill('0.01');
    await summaryWith('20000 facets read');
});

test('a bend beyond the browser\'s memory is told in the command\'s words, with a -t', async () => {
    // A browser that gives a module 128 MB, as a device short of memory
    // might: -t 1e-04 cuts this strip's 2000 facets into about 2 million,
    // 100 MB as binary STL, which it cannot hold as they grow.
    const small = await launchBrowser(undefined, { wasmMemory: 128 * 1024 * 1024 });
    try {
        const short = await small.context.newPage();
        const errors = [];
        short.on('pageerror', (error) => errors.push(error.message));
        await short.goto(`${server.origin}/`);
        const strip = sheet(1, 1000, 40, 0.01);
        await short.getByLabel(/^Radius/).fill('10');
        await short.getByLabel(/^Tolerance/).fill('1e-04');
        await short.getByLabel(/^Most facets/).fill('1000000000');
        await short.setInputFiles('#part',
            { name: 'strip.stl', mimeType: 'model/stl', buffer: strip });
        await pageSettled(short);
        const alert = (await short.getByRole('alert').textContent()).trim();
        const said = alert.match(/^tubewrap: strip\.stl: the browser's memory ran short after (\d+) facets, refining to within 1e-04; -t ([0-9.e+-]+) fits, or a facet limit of (\d+) refuses such bends before they start$/);
        assert.ok(said, `the alert "${alert}"`);
        const [written, tolerance, limit] = [Number(said[1]), said[2], Number(said[3])];
        assert.ok(written > 0 && limit > 0 && limit <= written / 2,
            `${written} written, limit ${limit}`);
        assert.ok(await short.getByRole('button', { name: /^Download STL/ }).isDisabled());
        // The tolerance named writes no more than the limit named...
        const fitting = spawnSync(native, ['-q', '-r', '10', '-t', tolerance, '--max-facets',
            String(limit), '--binary', '-', '/dev/null'], { input: strip });
        assert.equal(fitting.status, 0, fitting.stderr.toString());
        // ... and the page, on a module of its own now, bends it.
        await short.getByLabel(/^Tolerance/).fill(tolerance);
        await pageSettled(short);
        const summary = (await short.getByRole('status').textContent()).trim();
        assert.match(summary, /^tubewrap: 2000 facets read, \d+ written, radius 10, within /);
        const [file] = await Promise.all([short.waitForEvent('download'),
            short.getByRole('button', { name: /^Download STL/ }).click()]);
        const path = join(scratch, `download-${Date.now()}`);
        await file.saveAs(path);
        const expected = runNative('strip.stl', strip, ['-r', '10', '-t', tolerance]);
        sameBytes(readFileSync(path), expected.bytes, 'after the memory ran short');
        assert.deepEqual(errors, []);
    } finally {
        await small.close();
    }
});

test('the view frames the part as its size changes, fits it, and turns by the keys', async () => {
    await defaults();
    const label = readFileSync(join(examples, 'flat_label.stl'));
    await page.getByLabel(/^Radius/).fill('100');
    await choose('flat_label.stl', label);
    await summaryWith('radius 100,');
    framed(await viewSeen(), 'a new part');
    const steps = [
        ['a smaller tube', () => page.getByLabel(/^Radius/).fill('7'), 'radius 7,'],
        ['a larger one', () => page.getByLabel(/^Radius/).fill('400'), 'radius 400,'],
        ['shown flat', () => page.getByLabel('Flat, as read').check()],
        ['bent again', () => page.getByLabel('Bent, on the tube').check()],
        ['once around', () => page.getByLabel('Fit: the part once around').check(), '(fit:'],
        ['inside, across x', async () => {
            await page.getByLabel('By radius').check();
            await page.getByLabel(/^Radius/).fill('9');
            await page.getByLabel(/^Inside the tube/).check();
            await page.getByLabel('Axis the tube runs along').selectOption('x');
        }, 'radius 9 inside,'],
        ['flat again', () => page.getByLabel('Flat, as read').check()],
    ];
    for (const [what, change, summary] of steps) {
        await change();
        if (summary) {
            await summaryWith(summary);
        }
        framed(await viewSeen(), what);
    }

    // The view takes the focus, by its name, and the arrow keys turn it,
    // not the page.
    await page.getByLabel('Bent, on the tube').check();
    const viewport = page.getByRole('application', { name: /arrow keys to turn/ });
    await viewport.focus();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'viewport');
    const scrolled = await page.evaluate(() => scrollY);
    let before = await viewSeen();
    for (const key of ['ArrowLeft', 'ArrowUp', 'ArrowRight', 'ArrowDown']) {
        await page.keyboard.press(key);
        const after = await viewSeen();
        assert.ok(!after.shot.equals(before.shot), `${key} left the view as it was`);
        before = after;
    }
    assert.equal(await page.evaluate(() => scrollY), scrolled, 'the keys scrolled the page');
    // Zoomed in past the part's edges, the button fits it again, from
    // where the keys turned it; reached by the keyboard.
    for (let i = 0; i < 6; ++i) {
        await page.keyboard.press('+');
    }
    const zoomed = await viewSeen();
    assert.ok(zoomed.left <= 0.01 || zoomed.right >= 0.99, 'zoomed in, the part still fits');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Fit view');
    await page.keyboard.press('Enter');
    framed(await viewSeen(), 'fitted by the button');
});

test('every field has a visible label and the page works on a phone\'s width', async () => {
    const unlabelled = await page.evaluate(() => [...document.querySelectorAll('input, select')]
        .filter((field) => !field.labels || field.labels.length === 0 ||
            [...field.labels].every((label) => label.offsetParent === null))
        .map((field) => field.id));
    assert.deepEqual(unlabelled, []);
    // The part's field named for what it takes.
    assert.match(await page.getByLabel('Part (STL or 3MF file)').getAttribute('accept'), /\.stl.*\.3mf/);
    await page.setViewportSize({ width: 390, height: 844 });
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth > innerWidth);
    assert.equal(overflow, false, 'the page is wider than a phone');
    await page.setViewportSize({ width: 1280, height: 800 });
});

// The sample label and a pipe with its two round faces, as the page's
// fields and the command's options give them.
const label = () => ({ name: 'flat_label.stl', bytes: readFileSync(join(examples, 'flat_label.stl')) });
const pipe = () => ({ name: 'pipe.stl', bytes: pipeModel(40, 30, 60, 64) });

// Both downloads, and the package with the model, against the command's
// bytes for `options` after --onto.
async function downloadsMatch(options, what) {
    const stl = runNativeOnto(pipe(), label(), [...options, '--binary'], 'out.stl');
    assert.equal(stl.status, 0, stl.errors);
    sameBytes((await downloaded()).bytes, stl.bytes, `${what}, STL`);
    const withModel = page.getByLabel(/^3MF with the model/);
    for (const together of [false, true]) {
        await withModel.setChecked(together);
        const extra = together ? ['--with-model'] : [];
        const made = runNativeOnto(pipe(), label(), [...options, ...extra], 'flat_label-bent.3mf');
        assert.equal(made.status, 0, made.errors);
        const file = await downloaded(/^Download 3MF/);
        assert.equal(file.name, 'flat_label-bent.3mf');
        sameBytes(file.bytes, made.bytes, `${what}, 3MF${together ? ' with the model' : ''}`);
    }
    await withModel.uncheck();
}

test('a label bent onto a model\'s round faces is the command\'s --onto, in every download', async () => {
    await defaults();
    await choose('flat_label.stl', label().bytes);
    await chooseModel('pipe.stl', pipe().bytes);
    // The faces as --faces lists them, the largest (the wall) chosen.
    const listed = runNativeOnto(pipe(), label(), ['--faces'], 'unused.stl');
    assert.equal(listed.status, 0, listed.errors);
    const lines = listed.out.trim().split('\n');
    assert.equal(lines.length, 2, listed.out);
    const face = page.getByLabel('Face', { exact: true });
    assert.deepEqual((await face.locator('option').allTextContents()).map((t) => t.trim()), lines);
    assert.equal(await face.inputValue(), '1');
    // The face sets the tube: its fields are not the command's with --onto.
    for (const field of [/^Radius/, 'By diameter', /^Inside the tube/, 'Axis the tube runs along']) {
        assert.equal(await page.getByLabel(field).isDisabled(), true, `${field} enabled with a model`);
    }
    const summary = await summaryWith('face 1');
    const plain = runNativeOnto(pipe(), label(), [], 'out.stl');
    const words = (text) => text.trim().replace(/, [0-9.]+ s$/, '');
    assert.equal(words(summary), words(plain.errors));
    await downloadsMatch([], '--onto');

    // The bore, turned and engraved: the part into its wall.
    await face.selectOption('2');
    await page.getByLabel(/^Around the face/).fill('30');
    await page.getByLabel(/^Along the face/).fill('-5');
    await page.getByLabel(/^Engrave/).check();
    await summaryWith('face 2');
    await downloadsMatch(['--face', '2', '--at', '30', '--along', '-5', '--engrave'],
        '--face 2 --at 30 --along -5 --engrave');
    await page.getByLabel(/^Engrave/).uncheck();
    await page.getByLabel(/^Around the face/).fill('');
    await page.getByLabel(/^Along the face/).fill('');

    // Back onto a tube: its fields again, and the bend of their values.
    await page.getByRole('button', { name: 'Onto a tube instead' }).click();
    assert.equal(await page.getByLabel(/^Radius/).isDisabled(), false);
    assert.equal(await face.isDisabled(), true);
    await page.getByLabel(/^Radius/).fill('25');
    await summaryWith('radius 25,');
});

test('a model without a round face, or a face the part overhangs, is refused in the command\'s words', async () => {
    await defaults();
    await choose('flat_label.stl', label().bytes);
    const cube = { name: 'cube.stl', bytes: cubeModel(20) };
    await chooseModel(cube.name, cube.bytes);
    const refused = runNativeOnto(cube, label(), [], 'out.stl');
    assert.equal(refused.status, 1);
    assert.match(refused.errors, /no round face: the faces found are listed with --faces/);
    assert.equal(await alertWith('no round face'), refused.errors.trim());
    assert.equal(await page.getByRole('button', { name: /^Download STL/ }).isDisabled(), true);
    assert.equal(await page.getByRole('button', { name: /^Download 3MF/ }).isDisabled(), true);
    assert.equal(await page.getByLabel('Face', { exact: true }).isDisabled(), true);

    // Its near twin, a pipe too short for the label along it, and one
    // that holds it.
    const short = { name: 'short.stl', bytes: pipeModel(40, 30, 8, 64) };
    await chooseModel(short.name, short.bytes);
    const overhangs = runNativeOnto(short, label(), [], 'out.stl');
    assert.equal(overhangs.status, 1);
    assert.equal(await alertWith('--along cannot place it'), overhangs.errors.trim());
    assert.equal(await page.getByRole('button', { name: /^Download STL/ }).isDisabled(), true);
    await chooseModel('pipe.stl', pipe().bytes);
    await summaryWith('face 1');
    assert.equal(await page.getByRole('button', { name: /^Download STL/ }).isDisabled(), false);
});

test('the bent part is drawn on its tube, framed', async () => {
    await labelBent('12');
    // The view is drawn, not blank: many distinct colours in its pixels;
    // and the bent part framed in it.
    const seen = await viewSeen();
    assert.ok(seen.colours > 50, `the view looks blank (${seen.colours} colours)`);
    framed(seen, 'the bent part');
});

test('a screenshot of a label on a model', async () => {
    await defaults();
    await choose('flat_label.stl', label().bytes);
    await chooseModel('mug.stl', pipeModel(40, 34, 90, 96));
    await page.getByLabel(/^Along the face/).fill('20');
    await summaryWith('face 1');
    // The model drawn with the label on it: the label seen whole, clear of
    // the view's edges, beside the grey of the model.
    const seen = await viewSeen();
    assert.ok(seen.colours > 50, `the view looks blank (${seen.colours} colours)`);
    assert.ok(seen.right > seen.left, 'no label in view');
    assert.ok(seen.left > 0.01 && seen.top > 0.01 && seen.right < 0.99 && seen.bottom < 0.99,
        'the label reaches the view\'s edge');
    await page.setViewportSize({ width: 1280, height: 1000 });
    await page.evaluate(() => {
        document.activeElement.blur();
        window.scrollTo(0, 0);
    });
    await page.waitForTimeout(300);
    await page.screenshot({ path: screenshot });
    await page.setViewportSize({ width: 1280, height: 800 });
});

test('the page asks nothing of any other origin', async () => {
    assert.deepEqual(outside, []);
    assert.ok(server.asked.includes('/tubewrap_page.wasm'));
});
