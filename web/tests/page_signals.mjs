// What the page shows of its work to the user's own tools, for its tests
// and benchmark: aria-busy on its result while a bend is to come, and its
// User Timing measures (the bend in the worker, the request's whole wait,
// the flat view).

// Once the result shown is that of the fields' values.
export async function settled(page, timeout = 60000) {
    await page.waitForFunction(
        () => document.getElementById('result').getAttribute('aria-busy') === 'false', null,
        { timeout });
}

// The page's measures of one name, oldest first.
export async function measures(page, name) {
    return page.evaluate((wanted) => performance.getEntriesByName(wanted, 'measure')
        .map(({ startTime, duration, detail }) => ({ startTime, duration, detail })), name);
}
