// The preview page. Everything it shows of the effect comes from the server:
// the controls from the parameters the plug-in declares (api/session), each
// frame rendered by the plug-in (api/frame, raw RGBA bytes), with the opaque
// box and the band's width beside it. The page computes no pixel of the
// effect; it only picks channels of the pixels it was sent for display.
// A parameter's keys are edited here as text, but every value they give a
// frame, on the canvas, in the fields and on the curves, is the server's.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const endpoint = (path) => new URL(path, new URL('.', location.href));

  // One id per open page, so the server renders only this tab's newest settings.
  const tab = Array.from(crypto.getRandomValues(new Uint8Array(8)),
                         (b) => b.toString(16).padStart(2, '0')).join('');

  const VIEWS = ['result', 'original', 'split'];
  const CHANNELS = ['rgba', 'rgb', 'r', 'g', 'b', 'a'];
  const BACKGROUNDS = ['checker', 'black', 'grey', 'white'];
  // Zoom steps in percent of the screen's own pixels.
  const ZOOM_STEPS = [25, 33, 50, 67, 100, 150, 200, 300, 400, 600, 800];
  const ZOOM_LOW = ZOOM_STEPS[0];
  const ZOOM_HIGH = ZOOM_STEPS[ZOOM_STEPS.length - 1];
  // Frames kept in the page for stepping and playing back, by bytes.
  const KEPT_BYTES = 768 * 1024 * 1024;
  const PREFETCH_REQUESTS = 4;
  const PREFETCH_AHEAD = 12;
  // Changes to one control closer together than this are one step of undo.
  const UNDO_MERGE_MS = 700;

  let session = null;
  const controls = new Map();  // option -> {parameter, show(text), fields, focus, unit, ...}
  // `values` are the settings in effect: the last ones the server rendered,
  // which the command line, the address and Render use. `wanted` are the
  // newest asked for; a value the server refuses leaves both as they were.
  const state = {values: {}, wanted: {}, frame: null, view: 'result', zoom: 'fit', split: 0.5,
                 channels: 'rgba', background: 'checker', overlay: false};
  const refused = new Map();  // option -> the server's reason

  let requested = 0;  // the newest frame request of this tab sent
  let settled = 0;    // the newest one answered with pixels or an error
  let shownSequence = 0;  // the newest one whose pixels are on the canvas
  let offline = false;

  // What is on each canvas: the entry (pixels, size, box) and its key.
  const shown = {result: null, original: null, originalKey: null};
  // Why the current frame shows no pixels, by layer; null when it shows them.
  const failure = {result: null, original: null};

  // The view's transform: the frame's top-left corner at (x, y) in the
  // viewer, `scale` CSS pixels to a frame pixel.
  const view = {x: 0, y: 0, scale: 1};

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

  function valueFields(values) {
    const fields = new URLSearchParams();
    for (const parameter of session.parameters) fields.set(parameter.option, values[parameter.option]);
    return fields;
  }

  function valuesKey(values) {
    return session.parameters.map((parameter) => values[parameter.option]).join('\u0000');
  }

  // ---- keys: a parameter's text as render's option takes it ----
  // "1=-60;120|=300": a frame number and a value per key, the sign before
  // the value saying how it goes on to the next key ('=' linear, '|=' hold,
  // '~=' smooth). Text with '=' in it is keys, as render reads it.

  const KEY_CURVES = [['=', 'Linear'], ['|=', 'Hold'], ['~=', 'Smooth']];

  function isKeys(text) { return String(text).includes('='); }

  // The keys of text the server has taken (or will judge): only split, never
  // evaluated.
  function parseKeys(text) {
    return String(text).split(';').map((key) => key.trim()).filter(Boolean).map((key) => {
      const equals = key.indexOf('=');
      let head = key.slice(0, equals).trim();
      let curve = '=';
      if (head.endsWith('|') || head.endsWith('~')) {
        curve = head.slice(-1) + '=';
        head = head.slice(0, -1).trim();
      }
      return {frame: Number(head), curve, value: key.slice(equals + 1).trim()};
    });
  }

  function keysText(keys) {
    return keys.map((key) => key.frame + key.curve + key.value).join(';');
  }

  // The frame number keys name for what is on screen: a sequence's own, a
  // single image's 1, as render numbers them.
  function keyFrame() { return session.frames ? state.frame : 1; }

  function keyAt(text, frame) {
    return isKeys(text) ? parseKeys(text).find((key) => key.frame === frame) ?? null : null;
  }

  // `text` with a key of `value` at `frame`: a constant becomes its first
  // key; a new key between others goes on as the key before it does.
  function withKeyAt(text, frame, value) {
    if (!isKeys(text)) return frame + '=' + value;
    const keys = parseKeys(text);
    const at = keys.find((key) => key.frame === frame);
    if (at) {
      at.value = value;
    } else {
      const before = keys.filter((key) => key.frame < frame).pop();
      keys.push({frame, curve: before ? before.curve : '=', value});
      keys.sort((a, b) => a.frame - b.frame);
    }
    return keysText(keys);
  }

  // `text` without its key at `frame`; the last key gone, its value stays as
  // the constant.
  function withoutKeyAt(text, frame) {
    const keys = parseKeys(text);
    const left = keys.filter((key) => key.frame !== frame);
    if (left.length) return keysText(left);
    return keys.length ? keys[0].value : text;
  }

  function withCurveAt(text, frame, curve) {
    const keys = parseKeys(text);
    for (const key of keys) if (key.frame === frame) key.curve = curve;
    return keysText(keys);
  }

  // What a parameter's field shows: its constant, or the value keys give
  // the frame on screen as the server rendered it (null until it has).
  function currentText(option) {
    const text = state.wanted[option];
    if (!isKeys(text)) return text;
    const entry = shown.result;
    if (entry && entry.values && entry.frame === state.frame) return entry.values.get(option);
    const key = keyAt(text, keyFrame());
    return key ? key.value : null;
  }

  // At fit zoom a frame larger than the view is sent scaled to it (fit=WxH
  // in device pixels); at any other zoom it comes whole.
  function fitNow() {
    if (state.zoom !== 'fit') return '';
    const viewer = $('viewer');
    const ratio = window.devicePixelRatio;
    return Math.max(1, Math.round(viewer.clientWidth * ratio)) + 'x' +
           Math.max(1, Math.round(viewer.clientHeight * ratio));
  }

  function frameKey(values, frame, fit = fitNow()) {
    return valuesKey(values) + '\u0001' + frame + '\u0001' + fit;
  }

  function originalKey(frame, fit = fitNow()) {
    return 'original\u0001' + frame + '\u0001' + fit;
  }

  // ---- frames kept in the page ----

  const kept = new Map();  // key -> entry, oldest first
  let keptBytes = 0;

  function keep(key, entry) {
    if (kept.has(key)) keptBytes -= kept.get(key).buffer.byteLength;
    kept.delete(key);
    kept.set(key, entry);
    keptBytes += entry.buffer.byteLength;
    for (const [oldKey, old] of kept) {
      if (keptBytes <= KEPT_BYTES) break;
      if (old === shown.result || old === shown.original) continue;
      kept.delete(oldKey);
      keptBytes -= old.buffer.byteLength;
    }
  }

  function keptEntry(key) {
    const entry = kept.get(key);
    if (entry) {
      kept.delete(key);
      kept.set(key, entry);
    }
    return entry;
  }

  // The pixels under `key`: kept from before, or asked for by `request` and
  // kept; null when the server does not answer.
  async function keptOrFetched(key, frame, request) {
    const already = keptEntry(key);
    if (already) return {pixels: true, entry: already, kept: true};
    let answer;
    try {
      answer = await request();
    } catch (error) {
      if (error instanceof Offline) return null;
      throw error;
    }
    if (answer.pixels) {
      answer.entry.frame = frame;
      keep(key, answer.entry);
    }
    return answer;
  }

  // ---- controls, built from the declared parameters ----

  function element(tag, attributes = {}, children = []) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    for (const child of children) node.append(child);
    return node;
  }

  const SVG_NS = 'http://www.w3.org/2000/svg';

  function svgElement(tag, attributes = {}, children = []) {
    const node = document.createElementNS(SVG_NS, tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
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
    // In units a person reads: the band in pixels of this frame, or a percentage.
    const unit = element('output', {id: 'p-' + parameter.option + '-unit', class: 'unit',
                                    for: number.id});
    range.addEventListener('input', (event) => {
      changed(decimalsText(range.value, parameter.decimals), event, range);
    });
    number.addEventListener('input', (event) => changed(number.value.trim(), event, number));
    return {
      fields: [range, number], focus: number, unit,
      row: [range, number],
      show(text) {
        range.value = text;
        if (document.activeElement !== number) number.value = text;
        const value = Number(text);
        range.setAttribute('aria-valuetext', text + (parameter.fractionOf === 'full'
                                                     ? ' (' + Math.round(value * 100) + ' %)' : ''));
        showUnits();
      },
    };
  }

  const COMPASS = ['N', 'NNE', 'NE', 'ENE', 'E', 'ESE', 'SE', 'SSE',
                   'S', 'SSW', 'SW', 'WSW', 'W', 'WNW', 'NW', 'NNW'];

  // Angles as the host's angle control turns: 0 degrees up, clockwise.
  function angleControl(parameter, changed) {
    const pointer = svgElement('line', {x1: 0, y1: 0});
    const ticks = [[0, -46, 0, -38], [46, 0, 38, 0], [0, 46, 0, 38], [-46, 0, -38, 0]].map(
        ([x1, y1, x2, y2]) => svgElement('line', {class: 'tick', x1, y1, x2, y2}));
    const dial = svgElement('svg', {
      viewBox: '-50 -50 100 100', class: 'dial', id: 'p-' + parameter.option + '-dial', role: 'slider',
      tabindex: 0, 'aria-label': parameter.name + ' dial', 'aria-valuemin': -180, 'aria-valuemax': 180,
    }, [svgElement('circle', {r: 46}), ...ticks, pointer]);
    const number = numberField(parameter, '1');
    const unit = element('output', {id: 'p-' + parameter.option + '-unit', class: 'unit',
                                    for: number.id});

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
      event.stopPropagation();
      const current = Number(currentText(parameter.option)) || 0;
      const step = steps[event.key] * (event.shiftKey ? 15 : 1);
      let next = current + step;
      // Keys turn the dial round, within one turn either side of up.
      if (next > 180) next -= 360;
      if (next < -180) next += 360;
      turnTo(next, event);
    });
    number.addEventListener('input', (event) => changed(number.value.trim(), event, number));
    return {
      fields: [dial, number], focus: number, unit,
      row: [dial, element('span', {class: 'dial-spacer'}), number, element('span', {class: 'degree'}, ['°'])],
      show(text) {
        const degrees = Number(text) || 0;
        const radians = degrees * Math.PI / 180;
        pointer.setAttribute('x2', String(40 * Math.sin(radians)));
        pointer.setAttribute('y2', String(-40 * Math.cos(radians)));
        const turned = ((degrees % 360) + 360) % 360;
        const compass = COMPASS[Math.round(turned / 22.5) % 16];
        dial.setAttribute('aria-valuenow', String(degrees));
        dial.setAttribute('aria-valuetext', text + ' degrees, from ' + compass);
        unit.textContent = decimalsText(turned, 1) + '° · from ' + compass;
        if (document.activeElement !== number) number.value = text;
      },
    };
  }

  function colourControl(parameter, changed) {
    const picker = element('input', {
      type: 'color', id: 'p-' + parameter.option + '-picker', 'aria-label': parameter.name + ' swatch',
    });
    const text = element('input', {
      type: 'text', id: 'p-' + parameter.option, spellcheck: 'false', maxlength: '32',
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
        if (document.activeElement !== text) text.value = value;
      },
      // The colour as the server read it: names and #RGB show in the swatch too.
      showRead(hex) {
        picker.value = '#' + hex.toLowerCase();
      },
    };
  }

  const CONTROL_KINDS = {slider: sliderControl, angle: angleControl, colour: colourControl};

  function hintText(parameter) {
    switch (parameter.kind) {
      case 'colour':
        // A colour's syntax is long; the field's tooltip tells it.
        return 'name, #RGB or RRGGBB · default ' + parameter.default;
      case 'angle':
        return '0° up, clockwise · default ' + parameter.default + '°';
      default: {
        const range = parameter.low + '–' + parameter.high;
        const of = parameter.fractionOf === 'box' ? ' of the box\'s shorter side' : '';
        const rounded = decimalsText(parameter.default, parameter.decimals);
        // The default as the plug-in holds it (0.0999908...) reads as the number it stands for.
        const shownDefault = rounded !== String(parameter.default) ? '≈ ' + rounded : parameter.default;
        return range + of + ' · default ' + shownDefault;
      }
    }
  }

  function buildControls() {
    const form = $('controls');
    form.addEventListener('submit', (event) => event.preventDefault());
    for (const parameter of session.parameters) {
      const make = CONTROL_KINDS[parameter.kind];
      if (!make) continue;
      const changed = (text, event, source) => {
        for (const field of control.fields) {
          if (field !== source) field.removeAttribute('aria-invalid');
        }
        control.show(text);
        // Once a parameter has keys, a value set at a frame is its key there;
        // keys typed whole replace them all.
        const now = state.wanted[parameter.option];
        const next = isKeys(now) && !isKeys(text) ? withKeyAt(now, keyFrame(), text) : text;
        want({...state.wanted, [parameter.option]: next}, event.timeStamp, parameter.option);
      };
      const control = make(parameter, changed);
      control.parameter = parameter;
      const label = element('label', {for: control.focus.id}, [parameter.name]);
      const hint = element('small', {id: 'p-' + parameter.option + '-range-text', title: parameter.range},
                           [hintText(parameter)]);
      const reset = element('button', {type: 'button', class: 'reset-one', id: 'p-' + parameter.option + '-reset',
                                       'aria-label': 'Reset ' + parameter.name + ' to ' + parameter.default,
                                       title: 'Reset to ' + parameter.default}, ['↺']);
      reset.addEventListener('click', (event) => {
        control.show(parameter.default);
        want({...state.wanted, [parameter.option]: parameter.default}, event.timeStamp, parameter.option);
      });
      // A key at the frame on screen, set with the value shown or removed.
      control.key = element('button', {type: 'button', class: 'key-toggle', id: 'p-' + parameter.option + '-key',
                                        'aria-pressed': 'false'}, ['◆']);
      control.key.addEventListener('click', (event) => toggleKey(parameter.option, event.timeStamp));
      control.curve = element('select', {id: 'p-' + parameter.option + '-curve', class: 'curve',
                                         'aria-label': parameter.name + ': from this key to the next',
                                         title: 'How the value goes from this key to the next'});
      for (const [curve, name] of KEY_CURVES) control.curve.append(element('option', {value: curve}, [name]));
      control.curve.addEventListener('change', (event) => {
        want({...state.wanted, [parameter.option]: withCurveAt(state.wanted[parameter.option], keyFrame(),
                                                                 control.curve.value)},
             event.timeStamp, parameter.option);
      });
      if (!session.frames) control.key.hidden = true;
      control.curve.hidden = true;
      const below = control.unit ? [hint, control.unit] : [hint];
      form.append(element('div', {class: 'control', 'data-option': parameter.option},
                          [element('div', {class: 'heading'},
                                   [label, element('span', {class: 'buttons'}, [control.curve, control.key, reset])]),
                           element('div', {class: 'row'}, control.row),
                           element('div', {class: 'below'}, below)]));
      controls.set(parameter.option, control);
    }
  }

  // Keys show the value they give the frame on screen once it is rendered.
  function showValues(values) {
    for (const [option, control] of controls) {
      if (!isKeys(values[option])) control.show(values[option]);
    }
    showFrameValues();
  }

  function showFrameValues() {
    const entry = shown.result;
    if (!entry || !entry.values || entry.frame !== state.frame) return;
    for (const [option, control] of controls) {
      if (isKeys(state.wanted[option]) && entry.values.has(option)) control.show(entry.values.get(option));
    }
  }

  // The band in pixels of the frame on screen, and the intensity as a percentage.
  function showUnits() {
    for (const [option, control] of controls) {
      const parameter = control.parameter;
      if (!control.unit || parameter.kind !== 'slider') continue;
      const text = currentText(option);
      const value = text === null ? NaN : Number(text);
      if (parameter.fractionOf === 'full') {
        control.unit.textContent = Number.isFinite(value) ? Math.round(value * 100) + ' %' : '';
      } else if (parameter.fractionOf === 'box') {
        const entry = shown.result;
        if (!entry) {
          control.unit.textContent = '';
        } else if (!entry.box) {
          control.unit.textContent = 'this frame has no opaque box';
        } else {
          const shorter = Math.min(entry.box[2] - entry.box[0], entry.box[3] - entry.box[1]);
          const pixels = Number.isFinite(value) ? value * shorter : NaN;
          control.unit.textContent = Number.isFinite(pixels)
              ? decimalsText(value, parameter.decimals) + ' = ' + decimalsText(pixels, pixels < 10 ? 1 : 0) + ' px'
              : '';
        }
      }
    }
  }

  // ---- the URL keeps the settings, for a reload or a shared link ----

  function readAddress() {
    const fields = new URLSearchParams(location.hash.slice(1));
    // The address's values are asked for; they come into effect, as any
    // other, once the server has rendered them.
    for (const parameter of session.parameters) {
      state.values[parameter.option] ??= parameter.default;
      state.wanted[parameter.option] = fields.get(parameter.option) ?? parameter.default;
    }
    // A choice the address names, or the first of them.
    const oneOf = (choices, name) => (choices.includes(fields.get(name)) ? fields.get(name) : choices[0]);
    state.view = oneOf(VIEWS, 'view');
    const zoom = Number(fields.get('zoom'));
    state.zoom = fields.has('zoom') && zoom >= ZOOM_LOW && zoom <= ZOOM_HIGH ? zoom : 'fit';
    state.channels = oneOf(CHANNELS, 'show');
    state.background = oneOf(BACKGROUNDS, 'background');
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
      const fields = valueFields(state.values);
      if (session.frames) fields.set('frame', String(state.frame));
      fields.set('view', state.view);
      if (state.zoom !== 'fit') fields.set('zoom', decimalsText(state.zoom, 1));
      if (state.channels !== 'rgba') fields.set('show', state.channels);
      if (state.background !== 'checker') fields.set('background', state.background);
      if (state.view === 'split') fields.set('split', decimalsText(state.split, 3));
      const address = '#' + fields.toString();
      if (address !== location.hash) history.replaceState(null, '', address);
    }, 200);
  }

  // ---- undo and redo of the settings in effect ----

  const undo = {entries: [], at: -1, option: null, time: 0};

  function remember(values, option) {
    const now = performance.now();
    const top = undo.entries[undo.at];
    if (top && valuesKey(top) === valuesKey(values)) return;
    // A slider dragged or a number typed is one step, not one per position.
    const merge = top && undo.at > 0 && option && option === undo.option && now - undo.time < UNDO_MERGE_MS;
    if (!merge) undo.at += 1;
    undo.entries.length = undo.at;
    undo.entries.push({...values});
    undo.option = option;
    undo.time = now;
    showUndo();
  }

  function showUndo() {
    $('undo').disabled = undo.at <= 0;
    $('redo').disabled = undo.at >= undo.entries.length - 1;
  }

  function stepHistory(step, eventTime) {
    const at = undo.at + step;
    if (at < 0 || at >= undo.entries.length) return;
    undo.at = at;
    undo.option = null;
    showUndo();
    const values = {...undo.entries[at]};
    for (const option of refused.keys()) clearRefusal(option);
    showValues(values);
    want(values, eventTime, null, {fromHistory: true});
  }

  // ---- frames from the server ----

  class Offline extends Error {}

  async function fetchOrOffline(url, options) {
    try {
      const response = await fetch(url, options);
      if (offline) backOnline();
      return response;
    } catch (error) {
      goneOffline();
      throw new Offline();
    }
  }

  // A rendered frame or an original, or why there is none: {pixels} with
  // the entry, {replaced}, {refused, reason} (the client's: 400) or
  // {failed, reason} (the input's or the plug-in's).
  async function fetchPixels(url, options) {
    const response = await fetchOrOffline(url, options);
    if (response.status === 204) return {replaced: true};
    if (!response.ok) {
      const reason = (await response.text()).trim();
      return response.status === 400 ? {refused: true, reason} : {failed: true, reason};
    }
    const answered = performance.now();
    const entry = {
      width: Number(response.headers.get('X-Facetta-Width')),
      height: Number(response.headers.get('X-Facetta-Height')),
      frameWidth: Number(response.headers.get('X-Facetta-Frame-Width')),
      frameHeight: Number(response.headers.get('X-Facetta-Frame-Height')),
      serverMs: Number(response.headers.get('X-Facetta-Server-Ms')),
      box: null,
      colors: new URLSearchParams(response.headers.get('X-Facetta-Colors') || ''),
      values: response.headers.has('X-Facetta-Values')
          ? new URLSearchParams(response.headers.get('X-Facetta-Values')) : null,
      answered,
    };
    const box = response.headers.get('X-Facetta-Box');
    if (box && box !== 'none') entry.box = box.split(',').map(Number);
    entry.band = Number(response.headers.get('X-Facetta-Band') || 0);
    entry.buffer = await response.arrayBuffer();
    entry.received = performance.now();
    return {pixels: true, entry};
  }

  function frameRequest(values, frame, tabId, sequence, fit) {
    const fields = valueFields(values);
    fields.set('tab', tabId);
    fields.set('seq', String(sequence));
    if (session.frames) fields.set('frame', String(frame));
    if (fit) fields.set('fit', fit);
    return fetchPixels(endpoint('api/frame'), {method: 'POST', body: fields});
  }

  function originalRequest(frame, fit) {
    const query = new URLSearchParams();
    if (session.frames) query.set('frame', String(frame));
    if (fit) query.set('fit', fit);
    return fetchPixels(endpoint('api/original' + (query.size ? '?' + query : '')));
  }

  function showMessage() {
    const text = refused.size ? [...refused.values()][0] : '';
    $('message').textContent = text;
    $('message').title = text;
  }

  // The server names the option it refused ("--light-intensity 2: ..."), so
  // its field can be marked; the value in effect stays the last good one.
  function optionRefused(reason) {
    for (const parameter of session.parameters) {
      if (reason.startsWith('--' + parameter.option + ' ')) return parameter.option;
    }
    return null;
  }

  function markRefusal(option, reason) {
    refused.set(option, reason);
    const control = controls.get(option);
    control.focus.setAttribute('aria-invalid', 'true');
    control.focus.setAttribute('aria-errormessage', 'message');
    showMessage();
  }

  function clearRefusal(option) {
    if (!refused.delete(option)) return;
    const control = controls.get(option);
    for (const field of control.fields) field.removeAttribute('aria-invalid');
    showMessage();
  }

  let pendingTimer = 0;
  function updateBusy() {
    const busy = settled < requested || (playback.playing && playback.waiting);
    $('viewer').setAttribute('aria-busy', String(settled < requested));
    // Shown only for a wait one can notice, so quick renders do not flicker.
    clearTimeout(pendingTimer);
    if (!busy) {
      $('pending').classList.remove('shown');
    } else {
      pendingTimer = setTimeout(() => $('pending').classList.add('shown'), 120);
    }
  }

  function settle(sequence) {
    settled = Math.max(settled, sequence);
    updateBusy();
  }

  // Asks for the current frame with `values`; they come into effect once
  // the server has rendered them.
  async function want(values, eventTime, option = null, {fromHistory = false} = {}) {
    state.wanted = {...values};
    showUnits();
    showKeys();
    const sequence = ++requested;
    updateBusy();
    const frame = state.frame;
    const fit = fitNow();
    const key = frameKey(values, frame, fit);
    const answer = await keptOrFetched(key, frame, () => frameRequest(values, frame, tab, sequence, fit));
    if (!answer) return settle(sequence);
    const already = answer.kept;
    if (answer.replaced) return;  // a newer request of this tab took its place
    const newest = sequence > settled;
    if (answer.pixels) {
      if (sequence > shownSequence) {
        shownSequence = sequence;
        if (frame === state.frame) showResult(answer.entry, eventTime, sequence, !already);
      }
      if (newest) accept(values, option, fromHistory, answer.entry);
    } else if (newest) {
      const refusedOption = answer.refused ? optionRefused(answer.reason) : null;
      if (refusedOption && sequence !== requested) {
        // Typed on since: the newer request, already on its way, decides.
      } else if (refusedOption) {
        markRefusal(refusedOption, answer.reason);
        // Later changes start from the value in effect, not the refused one;
        // the others asked for with it are asked for again without it.
        state.wanted[refusedOption] = state.values[refusedOption];
        showUnits();
        showKeys();
        if (valuesKey(state.wanted) !== valuesKey(state.values)) want(state.wanted, eventTime, null);
      } else if (frame === state.frame) {
        failure.result = {frame, reason: answer.reason};
        showFailure();
      }
    }
    settle(sequence);
  }

  function accept(values, option, fromHistory, entry) {
    state.values = {...values};
    if (option) clearRefusal(option);
    for (const [name, hex] of entry.colors) controls.get(name)?.showRead?.(hex);
    $('command').textContent = commandText();
    writeAddress();
    requestCurves();
    if (!fromHistory) remember(state.values, option);
  }

  // ---- painting: the pixels sent, in the channels asked for ----

  function displayPixels(entry) {
    const source = new Uint8ClampedArray(entry.buffer);
    if (state.channels === 'rgba') return source;
    if (state.channels === 'rgb') {
      const pixels = source.slice();
      for (let at = 3; at < pixels.length; at += 4) pixels[at] = 255;
      return pixels;
    }
    const pixels = new Uint8ClampedArray(source.length);
    const pick = {r: 0, g: 1, b: 2, a: 3}[state.channels];
    for (let at = 0; at < source.length; at += 4) {
      const value = source[at + pick];
      pixels[at] = value;
      pixels[at + 1] = value;
      pixels[at + 2] = value;
      pixels[at + 3] = 255;
    }
    return pixels;
  }

  function paint(canvas, entry) {
    const resized = canvas.width !== entry.width || canvas.height !== entry.height;
    if (resized) {
      canvas.width = entry.width;
      canvas.height = entry.height;
    }
    canvas.getContext('2d').putImageData(new ImageData(displayPixels(entry), entry.width, entry.height), 0, 0);
    if (resized) layout();
  }

  function showResult(entry, eventTime, sequence, measured) {
    failure.result = null;
    const received = performance.now();
    shown.result = entry;
    paint($('result'), entry);
    const painted = performance.now();
    if (measured && eventTime !== undefined) {
      // The parts of the latency: until the answer began, the bytes' transfer, the canvas.
      const detail = {sequence, width: entry.width, height: entry.height, serverMs: entry.serverMs,
                      answeredMs: entry.answered - eventTime, transferMs: entry.received - entry.answered,
                      paintMs: painted - received};
      performance.measure('facetta-frame', {start: eventTime, end: painted, detail});
      $('timing').textContent = entry.width + ' × ' + entry.height + ' · rendered in ' +
          Math.round(entry.serverMs) + ' ms · on screen ' + Math.round(painted - eventTime) + ' ms';
    }
    showOverlay();
    showFrameValues();
    showUnits();
    showFailure();
  }

  function showOriginal(entry, key) {
    failure.original = null;
    shown.original = entry;
    shown.originalKey = key;
    paint($('original'), entry);
    showFailure();
  }

  function repaint() {
    if (shown.result) paint($('result'), shown.result);
    if (shown.original) paint($('original'), shown.original);
  }

  // A frame that cannot be shown takes the image's place, saying which and why.
  function showFailure() {
    const layers = state.view === 'result' ? ['result'] : state.view === 'original' ? ['original']
                                                                                    : ['result', 'original'];
    const failed = layers.map((layer) => failure[layer]).find((f) => f && f.frame === state.frame);
    // While another frame's pixels wait for this one's, they are dimmed.
    $('viewer').classList.toggle('stale', Boolean(shown.result) && shown.result.frame !== state.frame);
    $('error-card').hidden = !failed;
    $('viewer').classList.toggle('failed', Boolean(failed));
    if (!failed) return;
    $('error-title').textContent = session.frames ? 'Frame ' + failed.frame + ' cannot be shown'
                                                  : 'The image cannot be shown';
    $('error-reason').textContent = failed.reason;
  }

  // Fetched in every view: the probe reads the pixel before from it.
  async function requestOriginal() {
    const frame = state.frame;
    const fit = fitNow();
    const key = originalKey(frame, fit);
    if (shown.originalKey === key) return;
    const answer = await keptOrFetched(key, frame, () => originalRequest(frame, fit));
    if (!answer || frame !== state.frame) return;
    if (answer.pixels) {
      showOriginal(answer.entry, key);
    } else {
      failure.original = {frame, reason: answer.reason};
      showFailure();
    }
  }

  // ---- the server gone, and back ----

  function goneOffline() {
    if (offline) return;
    offline = true;
    $('offline').hidden = false;
    $('offline').textContent = 'The preview server does not answer: it may have stopped. ' +
                               'Trying again every second…';
    stopPlaying();
    const retry = async () => {
      try {
        const response = await fetch(endpoint('api/session'));
        if (response.ok) return backOnline();
      } catch (error) {
        // still gone
      }
      setTimeout(retry, 1000);
    };
    setTimeout(retry, 1000);
  }

  function backOnline() {
    if (!offline) return;
    offline = false;
    $('offline').hidden = true;
    shown.originalKey = null;
    want(state.wanted, performance.now());
    requestOriginal();
    pollJob();
  }

  // ---- views, zoom, split and panning ----

  function frameWidth() { return shown.result ? shown.result.frameWidth : session.width; }
  function frameHeight() { return shown.result ? shown.result.frameHeight : session.height; }
  function percentOf(scale) { return scale * window.devicePixelRatio * 100; }
  function scaleOf(percent) { return percent / 100 / window.devicePixelRatio; }

  function fitScale() {
    const viewer = $('viewer');
    return Math.min(viewer.clientWidth / frameWidth(), viewer.clientHeight / frameHeight());
  }

  function centre(scale) {
    const viewer = $('viewer');
    view.scale = scale;
    view.x = (viewer.clientWidth - frameWidth() * scale) / 2;
    view.y = (viewer.clientHeight - frameHeight() * scale) / 2;
  }

  // At fit the frame follows the window; a zoom keeps where it was panned.
  function layout() {
    if (state.zoom === 'fit') centre(fitScale());
    else if (view.scale !== scaleOf(state.zoom)) zoomAround(scaleOf(state.zoom));
    place();
  }

  function place() {
    const stage = $('stage');
    stage.style.width = frameWidth() + 'px';
    stage.style.height = frameHeight() + 'px';
    stage.style.transform = 'translate(' + view.x + 'px, ' + view.y + 'px) scale(' + view.scale + ')';
    stage.classList.toggle('magnified', view.scale * window.devicePixelRatio > 1);
    // The checker keeps its size on screen at any zoom.
    const square = 16 / view.scale;
    stage.style.backgroundSize = square + 'px ' + square + 'px';
    showZoom();
    placeDivider();
  }

  function showZoom() {
    const select = $('zoom');
    const percent = Math.round(percentOf(view.scale));
    const fit = state.zoom === 'fit';
    select.replaceChildren(element('option', {value: 'fit'}, ['Fit' + (fit ? ' (' + percent + ' %)' : '')]));
    const steps = ZOOM_STEPS.includes(percent) || fit ? ZOOM_STEPS : [...ZOOM_STEPS, percent].sort((a, b) => a - b);
    for (const step of steps) select.append(element('option', {value: String(step)}, [step + ' %']));
    select.value = fit ? 'fit' : String(percent);
  }

  // A new scale keeping the frame's point under (atX, atY) of the viewer
  // where it is; by default the viewer's centre.
  function zoomAround(scale, atX, atY) {
    const viewer = $('viewer');
    const x = atX ?? viewer.clientWidth / 2;
    const y = atY ?? viewer.clientHeight / 2;
    const frameX = (x - view.x) / view.scale;
    const frameY = (y - view.y) / view.scale;
    view.scale = scale;
    view.x = x - frameX * scale;
    view.y = y - frameY * scale;
  }

  function setZoom(zoom, atX, atY) {
    const fitBefore = fitNow();
    if (zoom === 'fit') {
      state.zoom = 'fit';
      centre(fitScale());
    } else {
      const percent = Math.min(ZOOM_HIGH, Math.max(ZOOM_LOW, zoom));
      state.zoom = percent;
      if (state.zoom === 100 && atX === undefined) centre(scaleOf(100));
      else zoomAround(scaleOf(percent), atX, atY);
    }
    place();
    writeAddress();
    // Whole pixels for a zoom, pixels scaled to the view at fit.
    if (fitNow() !== fitBefore) {
      want(state.values, performance.now(), null, {fromHistory: true});
      requestOriginal();
    }
  }

  function zoomStep(direction) {
    const percent = percentOf(view.scale);
    const next = direction > 0 ? ZOOM_STEPS.find((step) => step > percent + 0.5)
                               : [...ZOOM_STEPS].reverse().find((step) => step < percent - 0.5);
    if (next) setZoom(next);
  }

  function panBy(dx, dy) {
    // A drag at fit holds the zoom it had, from then on a zoom of its own.
    if (state.zoom === 'fit') setZoom(percentOf(view.scale));
    view.x += dx;
    view.y += dy;
    place();
    writeAddress();
  }

  // The divider lies in the viewer, not the frame, so it stays on screen at
  // any zoom; the original is cut where it crosses the frame.
  function placeDivider() {
    const viewer = $('viewer');
    const atX = state.split * viewer.clientWidth;
    const frameX = Math.min(frameWidth(), Math.max(0, (atX - view.x) / view.scale));
    $('original').style.clipPath = state.view === 'split' ? 'inset(0 ' + (frameWidth() - frameX) + 'px 0 0)' : '';
    $('divider').style.left = (state.split * 100) + '%';
    $('divider').setAttribute('aria-valuenow', String(Math.round(state.split * 100)));
  }

  function setView(viewName) {
    state.view = viewName;
    document.body.classList.remove(...VIEWS.map((v) => 'view-' + v));
    document.body.classList.add('view-' + viewName);
    for (const button of document.querySelectorAll('[data-view]')) {
      button.setAttribute('aria-pressed', String(button.dataset.view === viewName));
    }
    placeDivider();
    writeAddress();
    showFailure();
    requestOriginal();
  }

  function setSplit(split) {
    state.split = Math.min(1, Math.max(0, split));
    placeDivider();
    writeAddress();
  }

  function setChannels(channels) {
    state.channels = channels;
    $('channels').value = channels;
    repaint();
    writeAddress();
  }

  function setBackground(background) {
    state.background = background;
    $('background').value = background;
    for (const name of BACKGROUNDS) $('stage').classList.toggle(name, name === background);
    writeAddress();
  }

  function showOverlay() {
    const svg = $('box');
    const entry = shown.result;
    svg.hidden = !state.overlay || !entry || !entry.box;
    $('overlay').setAttribute('aria-pressed', String(state.overlay));
    if (svg.hidden) return;
    const [left, top, right, bottom] = entry.box;
    svg.setAttribute('viewBox', '0 0 ' + entry.frameWidth + ' ' + entry.frameHeight);
    const outer = {x: left, y: top, width: right - left + 1, height: bottom - top + 1};
    const band = entry.band;
    const inner = {x: left + band, y: top + band, width: Math.max(0, outer.width - 2 * band),
                   height: Math.max(0, outer.height - 2 * band)};
    for (const [id, rect] of [['box-outer', outer], ['box-inner', inner]]) {
      for (const [name, value] of Object.entries(rect)) $(id).setAttribute(name, String(value));
    }
  }

  // The pixel under the pointer, before and after, at full resolution: from
  // the bytes the server sent, or asked of it when they were scaled.
  let probing = null;  // the request under way, and the pixel wanted after it
  function probe(clientX, clientY) {
    const box = $('viewer').getBoundingClientRect();
    const x = Math.floor((clientX - box.left - view.x) / view.scale);
    const y = Math.floor((clientY - box.top - view.y) / view.scale);
    const entry = shown.result;
    if (!entry || x < 0 || y < 0 || x >= entry.frameWidth || y >= entry.frameHeight) {
      $('probe').textContent = '';
      return;
    }
    const original = shown.original && shown.original.frame === state.frame ? shown.original : null;
    const whole = (pixels) => pixels && pixels.width === pixels.frameWidth && pixels.height === pixels.frameHeight;
    if (whole(entry) && whole(original)) {
      const rgba = (pixels) => Array.from(new Uint8Array(pixels.buffer, (y * pixels.width + x) * 4, 4));
      return showProbe(x, y, rgba(original), rgba(entry));
    }
    if (probing) {
      probing.next = [clientX, clientY];
      return;
    }
    probing = {next: null};
    const fields = valueFields(state.values);
    if (session.frames) fields.set('frame', String(state.frame));
    fields.set('x', String(x));
    fields.set('y', String(y));
    fetchOrOffline(endpoint('api/pixel'), {method: 'POST', body: fields})
        .then((response) => (response.ok ? response.json() : null))
        .then((pixel) => { if (pixel) showProbe(pixel.x, pixel.y, pixel.before, pixel.after); })
        .catch(() => {})
        .finally(() => {
          const next = probing.next;
          probing = null;
          if (next) probe(...next);
        });
  }

  function showProbe(x, y, before, after) {
    $('probe').textContent = 'x ' + x + ', y ' + y + ' · before ' + before.join(' ') + ' · after ' + after.join(' ');
    $('probe').dataset.x = String(x);
    $('probe').dataset.y = String(y);
  }

  function wireView() {
    for (const button of document.querySelectorAll('[data-view]')) {
      button.addEventListener('click', () => setView(button.dataset.view));
    }
    $('zoom').addEventListener('change', () => {
      setZoom($('zoom').value === 'fit' ? 'fit' : Number($('zoom').value));
    });
    $('zoom-in').addEventListener('click', () => zoomStep(1));
    $('zoom-out').addEventListener('click', () => zoomStep(-1));
    $('channels').addEventListener('change', () => setChannels($('channels').value));
    $('background').addEventListener('change', () => setBackground($('background').value));
    $('overlay').addEventListener('click', () => {
      state.overlay = !state.overlay;
      showOverlay();
    });

    const divider = $('divider');
    const fromPointer = (event) => {
      const box = $('viewer').getBoundingClientRect();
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
      event.stopPropagation();
    });

    // Drag pans at any zoom; two fingers pinch.
    const viewer = $('viewer');
    const pointers = new Map();
    let pinch = null;
    viewer.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      pointers.set(event.pointerId, {x: event.clientX, y: event.clientY});
      viewer.setPointerCapture(event.pointerId);
      viewer.classList.add('panning');
      if (pointers.size === 2) {
        const [a, b] = [...pointers.values()];
        pinch = {distance: Math.hypot(a.x - b.x, a.y - b.y), scale: view.scale};
      }
    });
    viewer.addEventListener('pointermove', (event) => {
      probe(event.clientX, event.clientY);
      const last = pointers.get(event.pointerId);
      if (!last) return;
      const now = {x: event.clientX, y: event.clientY};
      pointers.set(event.pointerId, now);
      if (pinch && pointers.size === 2) {
        const [a, b] = [...pointers.values()];
        const box = viewer.getBoundingClientRect();
        const scale = pinch.scale * Math.hypot(a.x - b.x, a.y - b.y) / pinch.distance;
        setZoom(percentOf(scale), (a.x + b.x) / 2 - box.left, (a.y + b.y) / 2 - box.top);
      } else if (pointers.size === 1) {
        panBy(now.x - last.x, now.y - last.y);
      }
    });
    const endPointer = (event) => {
      pointers.delete(event.pointerId);
      if (pointers.size < 2) pinch = null;
      if (pointers.size === 0) viewer.classList.remove('panning');
    };
    viewer.addEventListener('pointerup', endPointer);
    viewer.addEventListener('pointercancel', endPointer);
    viewer.addEventListener('pointerleave', () => { $('probe').textContent = ''; });
    viewer.addEventListener('wheel', (event) => {
      event.preventDefault();
      const box = viewer.getBoundingClientRect();
      // A pinch on a touchpad comes as a wheel with Ctrl, in finer steps.
      const pixels = event.deltaMode === 1 ? event.deltaY * 16 : event.deltaY;
      const factor = Math.exp(-pixels * (event.ctrlKey ? 0.01 : 0.002));
      setZoom(percentOf(view.scale * factor), event.clientX - box.left, event.clientY - box.top);
    }, {passive: false});
    viewer.addEventListener('keydown', (event) => {
      if (!event.shiftKey) return;
      const steps = {ArrowLeft: [1, 0], ArrowRight: [-1, 0], ArrowUp: [0, 1], ArrowDown: [0, -1]};
      if (!(event.key in steps)) return;
      event.preventDefault();
      event.stopPropagation();
      const [dx, dy] = steps[event.key];
      panBy(dx * 64, dy * 64);
    });
    new ResizeObserver(layout).observe(viewer);
  }

  function wireKeys() {
    document.addEventListener('keydown', (event) => {
      const typing = event.target.closest('input[type="text"], input[type="number"], input:not([type]), select, code');
      if ((event.ctrlKey || event.metaKey) && !event.altKey && !typing) {
        const key = event.key.toLowerCase();
        if (key === 'z' || key === 'y') {
          event.preventDefault();
          stepHistory(key === 'y' || event.shiftKey ? 1 : -1, event.timeStamp);
        }
        return;
      }
      if (event.ctrlKey || event.metaKey || event.altKey || typing) return;
      // Sliders keep their arrows; the frame keys work everywhere else.
      if (event.target.closest('input, [role="slider"]') &&
          ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'].includes(event.key)) {
        return;
      }
      const frameKeys = {ArrowLeft: () => stepFrame(-1), ArrowRight: () => stepFrame(1),
                         Home: () => goToFrame(0), End: () => goToFrame(-1)};
      if (session.frames && frameKeys[event.key]) {
        event.preventDefault();
        frameKeys[event.key]();
        return;
      }
      if (event.key === ' ' && session.frames && !event.target.closest('button, input')) {
        event.preventDefault();
        togglePlaying();
        return;
      }
      const keys = {r: () => setView('result'), o: () => setView('original'), s: () => setView('split'),
                    f: () => setZoom('fit'), 1: () => setZoom(100), '+': () => zoomStep(1),
                    '=': () => zoomStep(1), '-': () => zoomStep(-1),
                    c: () => setChannels(CHANNELS[(CHANNELS.indexOf(state.channels) + 1) % CHANNELS.length]),
                    b: () => $('overlay').click()};
      if (keys[event.key]) keys[event.key]();
    });
  }

  // ---- frames of a sequence: stepping and playing ----

  function showFrame() {
    if (!session.frames) return;
    $('frame').value = String(session.frames.indexOf(state.frame));
    $('frame-number').textContent = String(state.frame);
    $('frame').setAttribute('aria-valuetext', 'frame ' + state.frame);
    showKeys();
  }

  function frameChanged(eventTime) {
    showFrame();
    writeAddress();
    showFailure();
    want(state.wanted, eventTime);
    requestOriginal();
  }

  function goToFrame(index, eventTime = performance.now()) {
    stopPlaying();
    const frames = session.frames;
    const frame = frames[(index + frames.length) % frames.length];
    if (frame === state.frame) return;
    state.frame = frame;
    frameChanged(eventTime);
  }

  function stepFrame(step) {
    const at = session.frames.indexOf(state.frame) + step;
    if (at < 0 || at >= session.frames.length) return;
    goToFrame(at);
  }

  // Playback shows each frame only once its pixels are here, at the rate
  // asked for or slower, never skipping one; the frames ahead are asked for
  // meanwhile, several at once, each under a tab id of its own so that none
  // replaces another.
  const playback = {playing: false, waiting: false, last: 0, inFlight: new Set(), sequence: 0};

  function needsOriginal() { return state.view !== 'result'; }

  function nextIndex(index) {
    const next = index + 1;
    if (next < session.frames.length) return next;
    return $('loop').checked ? 0 : null;
  }

  function prefetch() {
    let index = session.frames.indexOf(state.frame);
    for (let ahead = 0; ahead < PREFETCH_AHEAD && playback.inFlight.size < PREFETCH_REQUESTS; ++ahead) {
      index = nextIndex(index);
      if (index === null) break;
      const frame = session.frames[index];
      const fit = fitNow();
      const key = frameKey(state.values, frame, fit);
      if (!kept.has(key) && !playback.inFlight.has(key)) {
        fetchAhead(key, frame, () => frameRequest(state.values, frame, slotTab(), ++playback.sequence, fit));
      }
      const ahead = originalKey(frame, fit);
      if (needsOriginal() && !kept.has(ahead) && !playback.inFlight.has(ahead) &&
          playback.inFlight.size < PREFETCH_REQUESTS) {
        fetchAhead(ahead, frame, () => originalRequest(frame, fit));
      }
    }
  }

  let slotCounter = 0;
  function slotTab() {
    slotCounter = (slotCounter + 1) % (PREFETCH_REQUESTS * 2);
    return tab + '-ahead-' + slotCounter;
  }

  async function fetchAhead(key, frame, request) {
    playback.inFlight.add(key);
    try {
      const answer = await keptOrFetched(key, frame, request);
      if (answer && !answer.pixels && !answer.replaced) stopPlaying(answer.reason);
    } finally {
      playback.inFlight.delete(key);
    }
    if (playback.playing) prefetch();
  }

  function tick(now) {
    if (!playback.playing) return;
    const index = nextIndex(session.frames.indexOf(state.frame));
    if (index === null) return stopPlaying();
    const frame = session.frames[index];
    const entry = kept.get(frameKey(state.values, frame));
    const original = needsOriginal() ? kept.get(originalKey(frame)) : true;
    const rate = Math.min(120, Math.max(1, Number($('rate').value) || 24));
    const due = now - playback.last >= 1000 / rate - 2;
    playback.waiting = !entry || !original;
    updateBusy();
    if (due && entry && original) {
      playback.last = now;
      state.frame = frame;
      showFrame();
      showResult(entry, frameKey(state.values, frame));
      if (needsOriginal()) showOriginal(original, originalKey(frame));
      performance.mark('facetta-playback-frame', {detail: {frame}});
      prefetch();
    }
    requestAnimationFrame(tick);
  }

  function showPlaying() {
    $('play').setAttribute('aria-pressed', String(playback.playing));
    $('play').setAttribute('aria-label', playback.playing ? 'Pause' : 'Play');
    $('play').textContent = playback.playing ? '||' : '▶';
  }

  function togglePlaying() {
    if (playback.playing) stopPlaying();
    else startPlaying();
  }

  function startPlaying() {
    if (!session.frames || session.frames.length < 2 || playback.playing) return;
    playback.playing = true;
    playback.last = performance.now();
    showPlaying();
    prefetch();
    requestAnimationFrame(tick);
  }

  function stopPlaying(reason) {
    if (!playback.playing) return;
    playback.playing = false;
    playback.waiting = false;
    showPlaying();
    updateBusy();
    writeAddress();
    // A frame ahead that failed is shown with its reason when reached.
    if (reason) frameChanged(performance.now());
  }

  function wireFrames() {
    if (!session.frames) return;
    $('frames').hidden = false;
    const slider = $('frame');
    slider.max = String(session.frames.length - 1);
    showFrame();
    slider.addEventListener('input', (event) => {
      stopPlaying();
      state.frame = session.frames[Number(slider.value)];
      frameChanged(event.timeStamp);
    });
    $('first-frame').addEventListener('click', () => goToFrame(0));
    $('last-frame').addEventListener('click', () => goToFrame(-1));
    $('previous-frame').addEventListener('click', () => stepFrame(-1));
    $('next-frame').addEventListener('click', () => stepFrame(1));
    $('play').addEventListener('click', togglePlaying);
  }

  // ---- the timeline: each parameter's keys and curve under the frame slider ----

  const timeline = {rows: new Map(), values: null, sequence: 0, timer: 0};
  // Half the slider's thumb: its centre stops this far in from either end.
  const THUMB_HALF = 8;

  // Where `frame` lies along the slider, 0 to 1: by its place among the
  // frames on disk, as the slider steps through them; a frame outside
  // them at the nearer end.
  function framePosition(frame) {
    const frames = session.frames;
    if (frames.length < 2) return 0;
    const last = frames.length - 1;
    if (frame <= frames[0]) return 0;
    if (frame >= frames[last]) return 1;
    const after = frames.findIndex((f) => f > frame);
    const before = after - 1;
    return (before + (frame - frames[before]) / (frames[after] - frames[before])) / last;
  }

  // The frame on disk nearest to `frame`.
  function nearestIndex(frame) {
    let best = 0;
    session.frames.forEach((f, index) => {
      if (Math.abs(f - frame) < Math.abs(session.frames[best] - frame)) best = index;
    });
    return best;
  }

  function buildTimeline() {
    if (!session.frames) return;
    const box = $('timeline');
    box.hidden = false;
    for (const parameter of session.parameters) {
      const drawing = element('div', {class: 'drawing', 'aria-hidden': 'true'});
      const keys = element('div', {class: 'keys'});
      const playhead = element('div', {class: 'playhead', 'aria-hidden': 'true'});
      const track = element('div', {class: 'track', id: 't-' + parameter.option}, [drawing, keys, playhead]);
      const name = element('span', {class: 'track-name'}, [parameter.name]);
      // A press on the track goes to the frame under it.
      track.addEventListener('pointerdown', (event) => {
        if (event.target.closest('button') || session.frames.length < 2) return;
        const rect = track.getBoundingClientRect();
        const at = Math.min(1, Math.max(0, (event.clientX - rect.left) / rect.width));
        goToFrame(Math.round(at * (session.frames.length - 1)), event.timeStamp);
      });
      const row = element('div', {class: 'track-row', 'data-option': parameter.option}, [name, track]);
      box.append(row);
      timeline.rows.set(parameter.option, {parameter, row, name, track, drawing, keys, playhead});
    }
    new ResizeObserver(placeTimeline).observe($('frames'));
    placeTimeline();
    showCurves();
  }

  // Each track spans the slider's travel; the names take the room left of
  // it, or a line above the track where there is too little.
  function placeTimeline() {
    if (!timeline.rows.size) return;
    const box = $('timeline').getBoundingClientRect();
    const slider = $('frame').getBoundingClientRect();
    const left = slider.left - box.left + THUMB_HALF;
    const width = Math.max(0, slider.width - 2 * THUMB_HALF);
    const nameLeft = parseFloat(getComputedStyle(document.documentElement).fontSize);
    const room = left - THUMB_HALF - nameLeft * 1.5;
    for (const {row, name, track} of timeline.rows.values()) {
      track.style.left = left + 'px';
      track.style.width = width + 'px';
      const stacked = room < nameLeft * 5;
      row.classList.toggle('stacked', stacked);
      name.style.width = stacked ? '' : room + 'px';
    }
  }

  function showKeys() {
    if (!session.frames) return;
    const frame = keyFrame();
    for (const [option, control] of controls) {
      const here = keyAt(state.wanted[option], frame);
      const what = (here ? 'Remove the key of ' : 'Set a key of ') + control.parameter.name + ' at frame ' + frame;
      control.key.setAttribute('aria-pressed', String(Boolean(here)));
      // Hollow where the parameter has keys, none of them at this frame.
      control.key.textContent = !here && isKeys(state.wanted[option]) ? '◇' : '◆';
      control.key.setAttribute('aria-label', what);
      control.key.title = what;
      control.curve.hidden = !here;
      if (here) control.curve.value = here.curve;
    }
    showTimelineKeys();
  }

  function showTimelineKeys() {
    const first = session.frames[0];
    const last = session.frames[session.frames.length - 1];
    for (const [option, row] of timeline.rows) {
      const text = state.wanted[option];
      const buttons = (isKeys(text) ? parseKeys(text) : []).map((key) => {
        const outside = key.frame < first || key.frame > last;
        const curve = KEY_CURVES.find(([sign]) => sign === key.curve)[1].toLowerCase();
        const label = row.parameter.name + ' key at frame ' + key.frame + ': ' + key.value + ', ' + curve +
                      (outside ? ' (outside the frames on disk)' : '');
        const button = element('button', {
          type: 'button', class: 'key' + (key.frame === state.frame ? ' here' : '') + (outside ? ' outside' : ''),
          'data-frame': String(key.frame), 'aria-label': label, title: label,
        });
        button.style.left = (framePosition(key.frame) * 100) + '%';
        button.addEventListener('click', (event) => goToFrame(nearestIndex(key.frame), event.timeStamp));
        return button;
      });
      row.keys.replaceChildren(...buttons);
      row.playhead.style.left = (framePosition(state.frame) * 100) + '%';
    }
  }

  // The values keys give each frame, from the server, for the curves.
  function requestCurves() {
    if (!session.frames) return;
    clearTimeout(timeline.timer);
    const values = {...state.values};
    if (!session.parameters.some((parameter) => isKeys(values[parameter.option]))) {
      timeline.values = null;
      return showCurves();
    }
    const sequence = ++timeline.sequence;
    // Once a dragged value rests, not for each position on the way.
    timeline.timer = setTimeout(async () => {
      let response;
      try {
        response = await fetchOrOffline(endpoint('api/values'), {method: 'POST', body: valueFields(values)});
      } catch (error) {
        if (error instanceof Offline) return;
        throw error;
      }
      if (!response.ok || sequence !== timeline.sequence) return;
      timeline.values = {settings: values, ...(await response.json())};
      showCurves();
    }, 100);
  }

  // A number's curve, scaled to the track's height between its lowest and
  // highest value; a colour's as a band of the colours in turn; a constant
  // as a level line.
  function showCurves() {
    const drawing = (line) => svgElement('svg', {viewBox: '0 0 1000 100', preserveAspectRatio: 'none'}, [line]);
    for (const [option, row] of timeline.rows) {
      const data = timeline.values;
      const animated = data && isKeys(data.settings[option]);
      row.track.title = row.parameter.name + (animated ? '' : ': ' + state.values[option] + ' on every frame');
      if (!animated) {
        row.drawing.replaceChildren(drawing(svgElement('line', {x1: 0, y1: 50, x2: 1000, y2: 50, class: 'constant'})));
        continue;
      }
      const values = data.values.map((frameValues) => frameValues[option]);
      const positions = data.frames.map((frame) => framePosition(frame) * 100);
      if (row.parameter.kind === 'colour') {
        const stops = values.map((colour, at) => colour + ' ' + positions[at] + '%');
        const strip = element('div', {class: 'strip', 'data-values': values.join(' ')});
        strip.style.background = 'linear-gradient(to right, ' + (stops.length > 1 ? stops.join(', ')
                                                                                 : stops[0] + ', ' + stops[0]) + ')';
        row.drawing.replaceChildren(strip);
        continue;
      }
      const low = Math.min(...values);
      const high = Math.max(...values);
      row.track.title = row.parameter.name + ': ' + low + ' to ' + high + ' over frames ' + data.frames[0] +
                        ' to ' + data.frames[data.frames.length - 1];
      const y = (value) => (high > low ? 92 - 84 * (value - low) / (high - low) : 50);
      row.drawing.replaceChildren(drawing(svgElement('polyline', {
        points: values.map((value, at) => positions[at] * 10 + ',' + y(value)).join(' '),
        'data-values': values.join(' '),
      })));
    }
  }

  function toggleKey(option, eventTime) {
    const text = state.wanted[option];
    const frame = keyFrame();
    if (keyAt(text, frame)) {
      want({...state.wanted, [option]: withoutKeyAt(text, frame)}, eventTime, option);
      return;
    }
    // The value shown at this frame, as the server rendered it.
    const value = currentText(option);
    if (value === null || value === undefined) return;
    want({...state.wanted, [option]: withKeyAt(text, frame, value)}, eventTime, option);
  }

  // ---- presets: the settings as a JSON file render --preset also takes ----

  function presetText() {
    const parameters = {};
    for (const parameter of session.parameters) parameters[parameter.option] = state.values[parameter.option];
    return JSON.stringify({preset: $('preset-name').value.trim() || 'look', parameters}, null, 2) + '\n';
  }

  function savePreset() {
    const name = ($('preset-name').value.trim() || 'look').replace(/[^A-Za-z0-9_.-]+/g, '-');
    const link = element('a', {href: URL.createObjectURL(new Blob([presetText()], {type: 'application/json'})),
                               download: name + '.json'});
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  async function loadPreset(event) {
    const file = event.target.files[0];
    event.target.value = '';
    if (!file) return;
    let preset;
    try {
      preset = JSON.parse(await file.text());
    } catch (error) {
      $('job').textContent = file.name + ': not JSON (' + error.message + ')';
      return;
    }
    const given = preset && typeof preset.parameters === 'object' ? preset.parameters : null;
    const unknown = given ? Object.keys(given).filter((key) => !controls.has(key)) : [];
    if (!given || unknown.length) {
      $('job').textContent = file.name + ': ' + (given ? '"' + unknown[0] + '" is no parameter of the plug-in'
                                                       : 'no "parameters" object');
      return;
    }
    if (typeof preset.preset === 'string') $('preset-name').value = preset.preset;
    const values = {...state.values};
    for (const [option, value] of Object.entries(given)) values[option] = String(value);
    for (const option of refused.keys()) clearRefusal(option);
    showValues(values);
    // Each value is checked as the server checks it; a refused one is marked.
    want(values, event.timeStamp, Object.keys(given).length === 1 ? Object.keys(given)[0] : null);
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
    clearTimeout(jobTimer);
    try {
      const response = await fetchOrOffline(endpoint('api/render'));
      if (response.ok) showJob(await response.json());
    } catch (error) {
      if (!(error instanceof Offline)) throw error;
    }
  }

  async function startOrCancelJob(overwrite = false) {
    $('render').disabled = true;
    $('confirm').hidden = true;
    const path = jobRunning ? 'api/render/cancel' : 'api/render';
    const body = jobRunning ? new URLSearchParams() : valueFields(state.values);
    if (overwrite) body.set('overwrite', 'yes');
    let response;
    try {
      response = await fetchOrOffline(endpoint(path), {method: 'POST', body});
    } catch (error) {
      $('render').disabled = false;
      if (error instanceof Offline) return;
      throw error;
    }
    if (response.status === 202) {
      showJob(await response.json());
    } else if (response.status === 412) {
      askToOverwrite(await response.json());
    } else {
      const reason = (await response.text()).trim();
      $('job').textContent = reason;
      $('job').classList.add('failed');
      pollJob();
    }
  }

  // Files already there are written over only when the person says so.
  function askToOverwrite(outputs) {
    $('render').disabled = false;
    const all = outputs.existing === outputs.total;
    const count = all ? (outputs.total === 1 ? 'The output' : 'All ' + outputs.total + ' outputs')
                      : outputs.existing + ' of the ' + outputs.total + ' outputs';
    $('confirm-text').textContent = count + ' of ' + outputs.output + ' exist' +
        (outputs.existing === 1 ? 's' : '') + ' already (' + outputs.first + (outputs.existing > 1 ? ', …' : '') +
        '). Write over ' + (outputs.existing === 1 ? 'it' : 'them') + '?';
    $('confirm').hidden = false;
    $('confirm-cancel').focus();
  }

  function wireRender() {
    $('copy').addEventListener('click', copyCommand);
    $('render').addEventListener('click', () => startOrCancelJob());
    $('confirm-overwrite').addEventListener('click', () => startOrCancelJob(true));
    $('confirm-cancel').addEventListener('click', () => {
      $('confirm').hidden = true;
      $('job').textContent = 'Nothing written.';
      $('render').focus();
    });
    $('confirm').addEventListener('keydown', (event) => {
      if (event.key === 'Escape') $('confirm-cancel').click();
    });
  }

  // ---- start ----

  async function start() {
    let response;
    try {
      response = await fetchOrOffline(endpoint('api/session'));
    } catch (error) {
      return;
    }
    if (!response.ok) {
      $('message').textContent = (await response.text()).trim();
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
    showValues(state.wanted);
    wireView();
    wireKeys();
    wireFrames();
    buildTimeline();
    wireRender();
    $('reset').addEventListener('click', (event) => {
      const values = {};
      for (const parameter of session.parameters) values[parameter.option] = parameter.default;
      for (const option of refused.keys()) clearRefusal(option);
      showValues(values);
      want(values, event.timeStamp);
    });
    $('undo').addEventListener('click', (event) => stepHistory(-1, event.timeStamp));
    $('redo').addEventListener('click', (event) => stepHistory(1, event.timeStamp));
    $('save-preset').addEventListener('click', savePreset);
    $('load-preset').addEventListener('change', loadPreset);
    window.addEventListener('hashchange', () => {
      readAddress();
      showValues(state.wanted);
      showFrame();
      setView(state.view);
      setChannels(state.channels);
      setBackground(state.background);
      layout();
      want(state.wanted, performance.now());
    });
    $('command').textContent = commandText();
    setView(state.view);
    setChannels(state.channels);
    setBackground(state.background);
    // A zoom from the address opens centred, as 100 % does.
    if (state.zoom !== 'fit') centre(scaleOf(state.zoom));
    layout();
    want(state.wanted, performance.now());
    pollJob();
  }

  start();
})();
