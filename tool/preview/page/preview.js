// The preview page. Everything it shows of the effect comes from the server:
// the controls from the parameters the plug-in declares (api/session), each
// frame rendered by the plug-in (api/frame, raw RGBA bytes put into a canvas).
// The page computes no pixel itself.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const endpoint = (path) => new URL(path, new URL('.', location.href));

  // One id per open page, so the server renders only this tab's newest settings.
  const tab = Array.from(crypto.getRandomValues(new Uint8Array(8)),
                         (b) => b.toString(16).padStart(2, '0')).join('');

  const VIEWS = ['result', 'original', 'split'];
  const ZOOMS = ['fit', '1'];

  let session = null;
  const controls = new Map();  // option -> {parameter, show(text), fields}
  const state = {values: {}, frame: null, view: 'result', zoom: 'fit', split: 0.5};

  let requested = 0;  // the newest frame request sent
  let settled = 0;    // the newest one answered with pixels or an error
  let shown = 0;      // the newest one whose pixels are on the canvas
  // The frame whose original is on its canvas (null: the single image), and
  // the one asked for; undefined before any.
  let originalShown;
  let originalWanted;

  // ---- values as the command line writes them ----

  function decimalsText(value, decimals) {
    const text = Number(value).toFixed(decimals);
    return text.includes('.') ? text.replace(/0+$/, '').replace(/\.$/, '') : text;
  }

  // As the server quotes the other words of the line.
  function shellWord(word) {
    if (word !== '' && /^[A-Za-z0-9_\-./:=@%+,]+$/.test(word)) return word;
    return "'" + word.replace(/'/g, "'\\''") + "'";
  }

  function commandText() {
    let line = session.commandPrefix;
    for (const parameter of session.parameters) {
      line += ' --' + parameter.option + ' ' + shellWord(state.values[parameter.option]);
    }
    return line + session.commandSuffix;
  }

  function valueFields() {
    const fields = new URLSearchParams();
    for (const parameter of session.parameters) {
      fields.set(parameter.option, state.values[parameter.option]);
    }
    return fields;
  }

  // ---- controls, built from the declared parameters ----

  function element(tag, attributes = {}, children = []) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    for (const child of children) node.append(child);
    return node;
  }

  function numberField(parameter, step) {
    return element('input', {
      type: 'number', id: 'p-' + parameter.option, min: parameter.low, max: parameter.high,
      step: step, inputmode: 'decimal', 'aria-describedby': 'p-' + parameter.option + '-range-text',
    });
  }

  function sliderControl(parameter, changed) {
    const step = String(Math.pow(10, -parameter.decimals));
    const range = element('input', {
      type: 'range', id: 'p-' + parameter.option + '-range', min: parameter.sliderLow,
      max: parameter.sliderHigh, step: step, 'aria-label': parameter.name,
    });
    const number = numberField(parameter, step);
    range.addEventListener('input', (event) => {
      changed(decimalsText(range.value, parameter.decimals), event, range);
    });
    number.addEventListener('input', (event) => changed(number.value.trim(), event, number));
    return {
      fields: [range, number], focus: number,
      row: [range, number],
      show(text) {
        range.value = text;
        if (document.activeElement !== number) number.value = text;
      },
    };
  }

  // Angles as the host's angle control turns: 0 degrees up, clockwise.
  function angleControl(parameter, changed) {
    const svgNs = 'http://www.w3.org/2000/svg';
    const dial = document.createElementNS(svgNs, 'svg');
    dial.setAttribute('viewBox', '-50 -50 100 100');
    dial.setAttribute('class', 'dial');
    dial.setAttribute('id', 'p-' + parameter.option + '-dial');
    dial.setAttribute('role', 'slider');
    dial.setAttribute('tabindex', '0');
    dial.setAttribute('aria-label', parameter.name + ' dial');
    dial.setAttribute('aria-valuemin', '-180');
    dial.setAttribute('aria-valuemax', '180');
    const face = document.createElementNS(svgNs, 'circle');
    face.setAttribute('r', '46');
    const pointer = document.createElementNS(svgNs, 'line');
    pointer.setAttribute('x1', '0');
    pointer.setAttribute('y1', '0');
    dial.append(face);
    for (const [x1, y1, x2, y2] of [[0, -46, 0, -38], [46, 0, 38, 0], [0, 46, 0, 38], [-46, 0, -38, 0]]) {
      const tick = document.createElementNS(svgNs, 'line');
      tick.setAttribute('class', 'tick');
      Object.entries({x1, y1, x2, y2}).forEach(([k, v]) => tick.setAttribute(k, String(v)));
      dial.append(tick);
    }
    dial.append(pointer);
    const number = numberField(parameter, '1');

    const turnTo = (degrees, event) => changed(decimalsText(degrees, 0), event, dial);
    const fromPointer = (event) => {
      const box = dial.getBoundingClientRect();
      const x = event.clientX - (box.left + box.width / 2);
      const y = event.clientY - (box.top + box.height / 2);
      let degrees = Math.atan2(x, -y) * 180 / Math.PI;
      if (event.shiftKey) degrees = Math.round(degrees / 15) * 15;
      turnTo(Math.round(degrees), event);
    };
    dial.addEventListener('pointerdown', (event) => {
      dial.setPointerCapture(event.pointerId);
      dial.focus();
      fromPointer(event);
    });
    dial.addEventListener('pointermove', (event) => {
      if (dial.hasPointerCapture(event.pointerId)) fromPointer(event);
    });
    dial.addEventListener('keydown', (event) => {
      const steps = {ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1, PageUp: 15, PageDown: -15};
      if (!(event.key in steps)) return;
      event.preventDefault();
      const current = Number(state.values[parameter.option]) || 0;
      const step = steps[event.key] * (event.shiftKey ? 15 : 1);
      let next = current + step;
      // Keys turn the dial round, within one turn either side of up.
      if (next > 180) next -= 360;
      if (next < -180) next += 360;
      turnTo(next, event);
    });
    number.addEventListener('input', (event) => changed(number.value.trim(), event, number));
    return {
      fields: [dial, number], focus: number,
      row: [dial, element('span', {class: 'dial-spacer'}), number],
      show(text) {
        const degrees = Number(text) || 0;
        const radians = degrees * Math.PI / 180;
        pointer.setAttribute('x2', String(40 * Math.sin(radians)));
        pointer.setAttribute('y2', String(-40 * Math.cos(radians)));
        dial.setAttribute('aria-valuenow', String(degrees));
        dial.setAttribute('aria-valuetext', text + ' degrees');
        if (document.activeElement !== number) number.value = text;
      },
    };
  }

  function colourControl(parameter, changed) {
    const picker = element('input', {
      type: 'color', id: 'p-' + parameter.option + '-picker', 'aria-label': parameter.name,
    });
    const text = element('input', {
      type: 'text', id: 'p-' + parameter.option, spellcheck: 'false', maxlength: '16',
      'aria-describedby': 'p-' + parameter.option + '-range-text',
    });
    picker.addEventListener('input', (event) => {
      changed(picker.value.slice(1).toUpperCase(), event, picker);
    });
    text.addEventListener('input', (event) => changed(text.value.trim(), event, text));
    return {
      fields: [picker, text], focus: text,
      row: [picker, text],
      show(value) {
        if (/^#?[0-9A-Fa-f]{6}$/.test(value)) picker.value = '#' + value.replace('#', '').toLowerCase();
        if (document.activeElement !== text) text.value = value;
      },
    };
  }

  const CONTROL_KINDS = {slider: sliderControl, angle: angleControl, colour: colourControl};

  function buildControls() {
    const form = $('controls');
    form.addEventListener('submit', (event) => event.preventDefault());
    for (const parameter of session.parameters) {
      const make = CONTROL_KINDS[parameter.kind];
      if (!make) continue;
      const changed = (text, event, source) => {
        state.values[parameter.option] = text;
        for (const field of control.fields) {
          if (field !== source) field.removeAttribute('aria-invalid');
        }
        control.show(text);
        settingsChanged(event.timeStamp);
      };
      const control = make(parameter, changed);
      control.parameter = parameter;
      const label = element('label', {for: control.focus.id}, [parameter.name]);
      // A colour's range is its syntax, which the field's tooltip tells.
      const range = parameter.kind === 'colour' ? '' : parameter.range + ' · ';
      const hint = element('small', {id: 'p-' + parameter.option + '-range-text', title: parameter.range},
                           [range + 'default ' + parameter.default]);
      form.append(element('div', {class: 'control', 'data-option': parameter.option},
                          [element('div', {class: 'heading'}, [label, hint]),
                           element('div', {class: 'row'}, control.row)]));
      controls.set(parameter.option, control);
    }
  }

  function showValues() {
    for (const [option, control] of controls) control.show(state.values[option]);
  }

  // ---- the URL keeps the settings, for a reload or a shared link ----

  function readAddress() {
    const fields = new URLSearchParams(location.hash.slice(1));
    for (const parameter of session.parameters) {
      state.values[parameter.option] = fields.get(parameter.option) ?? parameter.default;
    }
    state.view = VIEWS.includes(fields.get('view')) ? fields.get('view') : 'result';
    state.zoom = ZOOMS.includes(fields.get('zoom')) ? fields.get('zoom') : 'fit';
    const split = Number(fields.get('split'));
    state.split = fields.has('split') && split >= 0 && split <= 1 ? split : 0.5;
    if (session.frames) {
      const frame = Number(fields.get('frame'));
      state.frame = session.frames.includes(frame) ? frame : session.frames[0];
    }
  }

  let addressTimer = 0;
  function writeAddress() {
    clearTimeout(addressTimer);
    addressTimer = setTimeout(() => {
      const fields = valueFields();
      if (session.frames) fields.set('frame', String(state.frame));
      fields.set('view', state.view);
      fields.set('zoom', state.zoom);
      if (state.view === 'split') fields.set('split', decimalsText(state.split, 3));
      const address = '#' + fields.toString();
      if (address !== location.hash) history.replaceState(null, '', address);
    }, 200);
  }

  // ---- frames from the server ----

  function paint(canvas, buffer, width, height) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      layout();
    }
    const pixels = new ImageData(new Uint8ClampedArray(buffer), width, height);
    canvas.getContext('2d').putImageData(pixels, 0, 0);
  }

  function frameSize(response) {
    return [Number(response.headers.get('X-Facetta-Width')),
            Number(response.headers.get('X-Facetta-Height'))];
  }

  function showMessage(text) {
    $('message').textContent = text;
    $('message').title = text;
  }

  // The server names the option it refused ("--light-intensity 2: ..."), so
  // its field can be marked.
  function markRefused(reason) {
    for (const [option, control] of controls) {
      const refused = reason.startsWith('--' + option + ' ');
      for (const field of control.fields) {
        if (refused && field === control.focus) field.setAttribute('aria-invalid', 'true');
        else if (!refused) field.removeAttribute('aria-invalid');
      }
    }
  }

  function updateBusy() {
    $('viewer').setAttribute('aria-busy', String(settled < requested));
  }

  async function requestFrame(eventTime) {
    const sequence = ++requested;
    updateBusy();
    const fields = valueFields();
    fields.set('tab', tab);
    fields.set('seq', String(sequence));
    if (session.frames) fields.set('frame', String(state.frame));
    let response;
    try {
      response = await fetch(endpoint('api/frame'), {method: 'POST', body: fields});
    } catch (error) {
      settle(sequence);
      showMessage('The preview server does not answer: is it still running?');
      return;
    }
    if (response.status === 204) return;  // a newer request of this tab replaced it
    if (!response.ok) {
      const reason = (await response.text()).trim();
      if (sequence > settled) {
        showMessage(reason);
        markRefused(reason);
      }
      settle(sequence);
      return;
    }
    const [width, height] = frameSize(response);
    const serverMs = Number(response.headers.get('X-Facetta-Server-Ms'));
    const answered = performance.now();
    const buffer = await response.arrayBuffer();
    if (sequence > shown) {
      shown = sequence;
      const received = performance.now();
      paint($('result'), buffer, width, height);
      const painted = performance.now();
      // The parts of the latency: until the answer began, the bytes' transfer, the canvas.
      const detail = {sequence, width, height, serverMs, answeredMs: answered - eventTime,
                      transferMs: received - answered, paintMs: painted - received};
      performance.measure('facetta-frame', {start: eventTime, end: painted, detail});
      $('timing').textContent = width + ' × ' + height + ' · rendered in ' +
          Math.round(serverMs) + ' ms · on screen ' + Math.round(painted - eventTime) + ' ms';
      if (sequence > settled) {
        showMessage('');
        markRefused('');
      }
    }
    settle(sequence);
  }

  function settle(sequence) {
    settled = Math.max(settled, sequence);
    updateBusy();
  }

  async function requestOriginal() {
    if (state.view === 'result' || (originalShown === state.frame && originalWanted === state.frame)) {
      return;
    }
    const frame = state.frame;
    originalWanted = frame;
    const query = session.frames ? '?frame=' + frame : '';
    const response = await fetch(endpoint('api/original' + query));
    if (!response.ok) {
      showMessage((await response.text()).trim());
      return;
    }
    const [width, height] = frameSize(response);
    const buffer = await response.arrayBuffer();
    if (originalWanted !== frame) return;
    paint($('original'), buffer, width, height);
    originalShown = frame;
  }

  function settingsChanged(eventTime) {
    $('command').textContent = commandText();
    writeAddress();
    requestFrame(eventTime);
  }

  // ---- views, zoom, split and panning ----

  function layout() {
    const canvas = $('result');
    const width = canvas.width || session.width;
    const height = canvas.height || session.height;
    const viewer = $('viewer');
    const stage = $('stage');
    let scale;
    if (state.zoom === 'fit') {
      scale = Math.min(viewer.clientWidth / width, viewer.clientHeight / height);
    } else {
      scale = 1 / window.devicePixelRatio;
    }
    stage.style.width = width * scale + 'px';
    stage.style.height = height * scale + 'px';
    stage.classList.toggle('magnified', scale * window.devicePixelRatio > 1);
    viewer.classList.toggle('actual', state.zoom !== 'fit');
    for (const button of document.querySelectorAll('[data-zoom]')) {
      button.setAttribute('aria-pressed', String(button.dataset.zoom === state.zoom));
    }
    placeDivider();
  }

  function placeDivider() {
    const percent = state.split * 100;
    $('original').style.clipPath = state.view === 'split' ? 'inset(0 ' + (100 - percent) + '% 0 0)' : '';
    $('divider').style.left = percent + '%';
    $('divider').setAttribute('aria-valuenow', String(Math.round(percent)));
  }

  function setView(view) {
    state.view = view;
    document.body.classList.remove(...VIEWS.map((v) => 'view-' + v));
    document.body.classList.add('view-' + view);
    for (const button of document.querySelectorAll('[data-view]')) {
      button.setAttribute('aria-pressed', String(button.dataset.view === view));
    }
    placeDivider();
    writeAddress();
    requestOriginal();
  }

  function setZoom(zoom) {
    state.zoom = zoom;
    layout();
    writeAddress();
  }

  function setSplit(split) {
    state.split = Math.min(1, Math.max(0, split));
    placeDivider();
    writeAddress();
  }

  function wireView() {
    for (const button of document.querySelectorAll('[data-view]')) {
      button.addEventListener('click', () => setView(button.dataset.view));
    }
    for (const button of document.querySelectorAll('[data-zoom]')) {
      button.addEventListener('click', () => setZoom(button.dataset.zoom));
    }
    const divider = $('divider');
    const fromPointer = (event) => {
      const box = $('stage').getBoundingClientRect();
      setSplit((event.clientX - box.left) / box.width);
    };
    divider.addEventListener('pointerdown', (event) => {
      event.stopPropagation();
      divider.setPointerCapture(event.pointerId);
      fromPointer(event);
    });
    divider.addEventListener('pointermove', (event) => {
      if (divider.hasPointerCapture(event.pointerId)) fromPointer(event);
    });
    divider.addEventListener('keydown', (event) => {
      const steps = {ArrowLeft: -0.01, ArrowRight: 0.01, PageUp: 0.1, PageDown: -0.1};
      if (event.key === 'Home') setSplit(0);
      else if (event.key === 'End') setSplit(1);
      else if (event.key in steps) setSplit(state.split + steps[event.key] * (event.shiftKey ? 10 : 1));
      else return;
      event.preventDefault();
    });

    // At 1:1 a frame larger than the window pans by dragging (or scrolling).
    const viewer = $('viewer');
    let pan = null;
    viewer.addEventListener('pointerdown', (event) => {
      if (state.zoom === 'fit' || event.button !== 0) return;
      pan = {x: event.clientX, y: event.clientY, left: viewer.scrollLeft, top: viewer.scrollTop};
      viewer.setPointerCapture(event.pointerId);
      viewer.classList.add('panning');
    });
    viewer.addEventListener('pointermove', (event) => {
      if (!pan) return;
      viewer.scrollLeft = pan.left - (event.clientX - pan.x);
      viewer.scrollTop = pan.top - (event.clientY - pan.y);
    });
    const endPan = () => {
      pan = null;
      viewer.classList.remove('panning');
    };
    viewer.addEventListener('pointerup', endPan);
    viewer.addEventListener('pointercancel', endPan);
    new ResizeObserver(layout).observe(viewer);

    document.addEventListener('keydown', (event) => {
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      if (event.target.closest('input, [role="slider"], code')) return;
      const keys = {r: () => setView('result'), o: () => setView('original'),
                    s: () => setView('split'), f: () => setZoom('fit'), 1: () => setZoom('1')};
      if (keys[event.key]) keys[event.key]();
    });
  }

  // ---- frames of a sequence ----

  function showFrame() {
    if (!session.frames) return;
    $('frame').value = String(session.frames.indexOf(state.frame));
    $('frame-number').textContent = String(state.frame);
    $('frame').setAttribute('aria-valuetext', 'frame ' + state.frame);
  }

  function wireFrames() {
    if (!session.frames) return;
    $('frames').hidden = false;
    const slider = $('frame');
    slider.max = String(session.frames.length - 1);
    showFrame();
    slider.addEventListener('input', (event) => {
      state.frame = session.frames[Number(slider.value)];
      showFrame();
      writeAddress();
      requestFrame(event.timeStamp);
      requestOriginal();
    });
  }

  // ---- the command line and the Render button ----

  async function copyCommand() {
    const text = $('command').textContent;
    try {
      await navigator.clipboard.writeText(text);
    } catch (error) {
      // Outside a secure context (another address than this machine's own)
      // the clipboard is reached through a selection.
      const selection = window.getSelection();
      selection.selectAllChildren($('command'));
      document.execCommand('copy');
    }
    $('copy').textContent = 'Copied';
    setTimeout(() => { $('copy').textContent = 'Copy'; }, 1500);
  }

  let jobTimer = 0;
  let jobRunning = false;
  function showJob(status) {
    const running = status.state === 'running';
    jobRunning = running;
    $('render').disabled = false;
    $('render').textContent = running ? 'Cancel' : 'Render';
    $('render').classList.toggle('primary', !running);
    $('progress').hidden = status.state === 'idle';
    $('progress').max = Math.max(1, status.total);
    $('progress').value = status.done;
    const job = $('job');
    job.classList.toggle('failed', status.state === 'failed');
    job.dataset.state = status.state;
    if (running) {
      job.textContent = status.total ? 'Rendering: ' + status.done + ' of ' + status.total +
                                           (status.total === 1 ? ' frame' : ' frames')
                                     : 'Rendering…';
    } else {
      job.textContent = status.message;
    }
    clearTimeout(jobTimer);
    // A job another tab started shows here too, a moment later.
    jobTimer = setTimeout(pollJob, running ? 250 : 2000);
  }

  async function pollJob() {
    try {
      const response = await fetch(endpoint('api/render'));
      if (response.ok) showJob(await response.json());
    } catch (error) {
      $('job').textContent = 'The preview server does not answer.';
    }
  }

  async function startOrCancelJob() {
    $('render').disabled = true;
    const path = jobRunning ? 'api/render/cancel' : 'api/render';
    const body = jobRunning ? new URLSearchParams() : valueFields();
    const response = await fetch(endpoint(path), {method: 'POST', body});
    if (response.status === 202) {
      showJob(await response.json());
    } else {
      const reason = (await response.text()).trim();
      $('job').textContent = reason;
      $('job').classList.add('failed');
      markRefused(reason);
      pollJob();
    }
  }

  // ---- start ----

  async function start() {
    const response = await fetch(endpoint('api/session'));
    if (!response.ok) {
      showMessage((await response.text()).trim());
      return;
    }
    session = await response.json();
    const frames = session.frames ? ' · ' + session.frames.length + ' frames' : '';
    $('source').textContent = session.input + ' · ' + session.width + ' × ' + session.height + frames;
    $('source').title = session.input;
    $('output').textContent = session.output;
    document.title = session.input + ' · Facetta preview';
    readAddress();
    buildControls();
    showValues();
    wireView();
    wireFrames();
    $('reset').addEventListener('click', (event) => {
      for (const parameter of session.parameters) state.values[parameter.option] = parameter.default;
      showValues();
      settingsChanged(event.timeStamp);
    });
    $('copy').addEventListener('click', copyCommand);
    $('render').addEventListener('click', startOrCancelJob);
    window.addEventListener('hashchange', () => {
      readAddress();
      showValues();
      showFrame();
      setView(state.view);
      layout();
      settingsChanged(performance.now());
    });
    setView(state.view);
    layout();
    settingsChanged(performance.now());
    pollJob();
  }

  start();
})();
