// Runs the page-script steps of window.__zembSteps (set by steps.js) in order, each as a
// global eval of one script text whose value is a JSON text, and writes what each gave,
// with the highlight ring right after it, into <pre id="zemb-results"> for --dump-dom.
// Between two steps the page's microtasks run (mutation observer callbacks, promise
// reactions), as they do between two scripts a host runs; all of it still ends before the
// page's load event, so the dumped DOM holds the results. A host that waits for the results
// itself (window.__zembStepsAfterLoad) has them run after the load event, once the page's
// frames have loaded and the host said it is ready.
(async function () {
  if (window.__zembStepsAfterLoad && document.readyState !== 'complete') {
    await new Promise((resolve) => window.addEventListener('load', resolve, { once: true }));
  }
  // The host has its own work after the load (closed roots to hand over) and says when it is done.
  if (window.__zembStepsAfterLoad && !window.__zembHostReady) {
    await new Promise((resolve) => window.addEventListener('zemb-host-ready', resolve, { once: true }));
  }
  const results = [];
  for (const step of window.__zembSteps || []) {
    await null;
    const result = {};
    try {
      // The host's mark of a step for the page's own world: here every step runs there.
      let value = (0, eval)(step.startsWith('page:') ? step.slice(5) : step);
      // A step may wait for the page (a popup's load): its promise's value is the step's.
      if (value && typeof value.then === 'function') value = await value;
      result.raw = value;
      try {
        result.value = JSON.parse(value);
      } catch (error) {
        result.value = null;
      }
    } catch (error) {
      result.error = String(error && error.name ? error.name + ': ' + error.message : error);
    }
    const ring = document.getElementById('__zembAgentHighlightRing');
    if (ring) {
      result.ring = {
        badge: ring.firstChild ? ring.firstChild.textContent : null,
        left: parseFloat(ring.style.left), top: parseFloat(ring.style.top),
        width: parseFloat(ring.style.width), height: parseFloat(ring.style.height),
        border: ring.style.border, zIndex: ring.style.zIndex, pointerEvents: ring.style.pointerEvents,
      };
      ring.remove();
    } else {
      result.ring = null;
    }
    results.push(result);
  }
  const out = document.createElement('pre');
  out.id = 'zemb-results';
  // No markup characters, so the dumped DOM holds the JSON verbatim.
  out.textContent = JSON.stringify(results).replace(/[<>&\u00a0]/g,
    (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
  document.body.appendChild(out);
})();
