// Debian's chromium, headless and quiet, in a fresh profile, driven by
// playwright-core (which downloads no browser of its own).
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, delimiter } from 'node:path';

export function findChromium() {
    if (process.env.CHROMIUM) {
        return process.env.CHROMIUM;
    }
    for (const folder of (process.env.PATH || '').split(delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            if (folder && existsSync(join(folder, name))) {
                return join(folder, name);
            }
        }
    }
    throw new Error('no chromium on PATH (Debian\'s chromium; or set CHROMIUM)');
}

// `wasmMemory`, where given, is the most memory (in bytes) the browser
// lets a WebAssembly module have, as a device short of memory would.
export async function launchBrowser(viewport = { width: 1280, height: 800 }, { wasmMemory } = {}) {
    const profile = mkdtempSync(join(tmpdir(), 'tubewrap-page-profile-'));
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--enable-unsafe-swiftshader'];
    if (wasmMemory) {
        args.push(`--js-flags=--wasm-max-mem-pages=${Math.floor(wasmMemory / 65536)}`);
    }
    if (process.getuid?.() === 0) {
        args.push('--no-sandbox');
    }
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: findChromium(),
        headless: true,
        args,
        viewport,
        acceptDownloads: true,
    });
    return {
        context,
        async close() {
            await context.close();
            rmSync(profile, { recursive: true, force: true });
        },
    };
}
