// The browser side of the page: canvases, WebGL and 2D drawing of the draw list,
// pointer and key events, the frame scheduler, Web Audio and the storage folder.
// Bundled into the page's script ahead of the compiled game (emcc --pre-js).
var CB = (function () {
  'use strict';
  var cb = {
    world: null, ui: null, gl: null, ctx: null,
    dpr: 1, width: 1, height: 1, left: 0, top: 0,
    textures: {},           // id -> {w, h, data (ImageData), border, gl, canvas, tinted}
    rafPending: false, timer: 0, started: false, opened: false, offlineAsked: false,
    audio: null, audioUnlocked: false, playing: 0, suspendTimer: 0, clips: {}, buffers: {},
    persistTimer: 0, syncing: false, syncAgain: false,
    pendingInput: 0,        // demo taps handed out and not yet received
    demo: null,             // the page's demo state (read by the test through window.cbDemo)
    fontFamily: '"DejaVu Sans", Verdana, "Helvetica Neue", Arial, sans-serif'
  };

  function fontOf(px, bold) { return (bold ? 'bold ' : '') + px + 'px ' + cb.fontFamily; }

  // ---- canvases and resizing --------------------------------------------------------
  // The canvases, their contexts and the fonts are set up as soon as the script runs,
  // while the game's .wasm is still on its way; open() finishes when the game starts.
  var prepared = null;  // '' once set up, else why the page cannot run the game
  cb.prepare = function () {
    if (prepared !== null) return prepared;
    cb.world = document.getElementById('world');
    cb.ui = document.getElementById('ui');
    if (!cb.world || !cb.ui) return (prepared = 'the page has no canvases');
    // Multisampling only where a pixel is large enough for a card's stepped edge to show:
    // at 3 device pixels per CSS pixel a phone's 4x buffer alone would be some 47 MB and
    // takes the first frame 100-150 ms to set up on a software renderer.
    cb.gl = cb.world.getContext('webgl2', { alpha: false, antialias: (window.devicePixelRatio || 1) < 2,
                                            premultipliedAlpha: true });
    if (!cb.gl) return (prepared = 'this browser has no WebGL 2');
    cb.ctx = cb.ui.getContext('2d');
    initGl();
    cb.resize();
    // A font's first use loads it: done now, not in the first frame.
    var warm = glyphContext(64, 32);
    [false, true].forEach(function (bold) {
      warm.font = fontOf(24, bold);
      warm.measureText('Mg');
      warm.fillText('Mg', 0, 24);
      cb.ctx.font = fontOf(24, bold);
      cb.ctx.measureText('Mg');
    });
    return (prepared = '');
  };

  cb.open = function () {
    var error = cb.prepare();
    if (error) return error;
    cb.opened = true;
    cb.resize();
    window.addEventListener('resize', function () { fitStrip(); cb.resize(); cb.requestFrame(); });
    window.addEventListener('orientationchange', function () { fitStrip(); cb.resize(); cb.requestFrame(); });
    listen();
    watchNetwork();
    return '';
  };

  cb.resize = function () {
    cb.dpr = window.devicePixelRatio || 1;
    // The canvases' box: the window less the notch's safe areas (see index.html).
    var box = cb.ui.getBoundingClientRect();
    cb.left = box.left; cb.top = box.top;
    var w = Math.max(1, Math.round((box.width || window.innerWidth) * cb.dpr));
    var h = Math.max(1, Math.round((box.height || window.innerHeight) * cb.dpr));
    if (w === cb.width && h === cb.height && cb.world.width === w) return;
    cb.width = w; cb.height = h;
    cb.world.width = w; cb.world.height = h;
    cb.ui.width = w; cb.ui.height = h;
    if (cb.opened) Module._cb_web_resize(w, h, cb.dpr);
  };

  // ---- WebGL: the world quads ---------------------------------------------------------
  var prog, vbo, ibo, uScreen, white, indexCount = 0;
  function shader(type, src) {
    var gl = cb.gl, s = gl.createShader(type);
    gl.shaderSource(s, src);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
    return s;
  }
  function initGl() {
    var gl = cb.gl;
    // Each vertex carries its pixel position and view depth: clip w = depth gives the
    // perspective-correct texture mapping of a planar quad.
    var vs = '#version 300 es\n' +
      'in vec2 aPos; in float aDepth; in vec2 aUv; in vec4 aTint; uniform vec2 uScreen;\n' +
      'out vec2 vUv; out vec4 vTint;\n' +
      'void main() { vec2 n = vec2(aPos.x / uScreen.x * 2.0 - 1.0, 1.0 - aPos.y / uScreen.y * 2.0);\n' +
      '  float w = max(aDepth, 1e-4); gl_Position = vec4(n * w, 0.0, w); vUv = aUv;\n' +
      '  vTint = vec4(aTint.rgb * aTint.a, aTint.a); }';
    var fs = '#version 300 es\nprecision mediump float;\n' +
      'in vec2 vUv; in vec4 vTint; uniform sampler2D uTex; out vec4 o;\n' +
      'void main() { o = texture(uTex, vUv) * vTint; }';
    prog = gl.createProgram();
    gl.attachShader(prog, shader(gl.VERTEX_SHADER, vs));
    gl.attachShader(prog, shader(gl.FRAGMENT_SHADER, fs));
    gl.bindAttribLocation(prog, 0, 'aPos');
    gl.bindAttribLocation(prog, 1, 'aDepth');
    gl.bindAttribLocation(prog, 2, 'aUv');
    gl.bindAttribLocation(prog, 3, 'aTint');
    gl.linkProgram(prog);
    if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(prog));
    uScreen = gl.getUniformLocation(prog, 'uScreen');
    vbo = gl.createBuffer();
    ibo = gl.createBuffer();
    var vao = gl.createVertexArray();
    gl.bindVertexArray(vao);
    gl.bindBuffer(gl.ARRAY_BUFFER, vbo);
    var stride = 9 * 4;
    gl.enableVertexAttribArray(0); gl.vertexAttribPointer(0, 2, gl.FLOAT, false, stride, 0);
    gl.enableVertexAttribArray(1); gl.vertexAttribPointer(1, 1, gl.FLOAT, false, stride, 8);
    gl.enableVertexAttribArray(2); gl.vertexAttribPointer(2, 2, gl.FLOAT, false, stride, 12);
    gl.enableVertexAttribArray(3); gl.vertexAttribPointer(3, 4, gl.FLOAT, false, stride, 20);
    gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, ibo);
    white = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, white);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array([255, 255, 255, 255]));
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
  }
  function ensureIndices(quads) {
    if (quads * 6 <= indexCount) return;
    var n = Math.max(quads, 64) * 2, idx = new Uint16Array(n * 6);
    for (var q = 0; q < n; ++q) {
      var b = q * 4;
      idx.set([b, b + 1, b + 2, b, b + 2, b + 3], q * 6);
    }
    cb.gl.bufferData(cb.gl.ELEMENT_ARRAY_BUFFER, idx, cb.gl.STATIC_DRAW);
    indexCount = n * 6;
  }
  function glTexture(t) {
    if (t.gl) return t.gl;
    var gl = cb.gl;
    t.gl = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, t.gl);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, t.data);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.generateMipmap(gl.TEXTURE_2D);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR_MIPMAP_LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    return t.gl;
  }
  // verts: 4 vertices of 9 floats per quad; runs: (texture id, first quad, quad count) triples.
  cb.drawWorld = function (r, g, b, vertPtr, quads, runPtr, runs) {
    var gl = cb.gl;
    gl.viewport(0, 0, cb.width, cb.height);
    gl.clearColor(r, g, b, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    if (!quads) return;
    gl.useProgram(prog);
    gl.uniform2f(uScreen, cb.width, cb.height);
    gl.bindBuffer(gl.ARRAY_BUFFER, vbo);
    gl.bufferData(gl.ARRAY_BUFFER, HEAPF32.subarray(vertPtr >> 2, (vertPtr >> 2) + quads * 36), gl.STREAM_DRAW);
    gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, ibo);
    ensureIndices(quads);
    var run = HEAP32.subarray(runPtr >> 2, (runPtr >> 2) + runs * 3);
    for (var i = 0; i < runs; ++i) {
      var t = cb.textures[run[i * 3]];
      gl.bindTexture(gl.TEXTURE_2D, t ? glTexture(t) : white);
      gl.drawElements(gl.TRIANGLES, run[i * 3 + 2] * 6, gl.UNSIGNED_SHORT, run[i * 3 + 1] * 12);
    }
  };

  // ---- textures made by the game's art code ------------------------------------------
  // Painted pixels are straight RGBA, rows from the top.
  // A sprite made between frames gets its WebGL texture and its canvas at once: the
  // first frame that shows it does not wait. One made while a frame is built (the
  // first frame's) gets now only what that frame draws it with, the other one between
  // the next frames.
  var unfinished = [], inFrame = false;
  cb.texture = function (id, w, h, ptr, border) {
    var data = new ImageData(new Uint8ClampedArray(HEAPU8.subarray(ptr, ptr + w * h * 4)), w, h);
    var t = cb.textures[id] = { w: w, h: h, data: data, border: border, gl: null, canvas: null, tinted: {} };
    if (inFrame) { unfinished.push(t); return; }
    glTexture(t);
    canvasOf(t);
  };
  function finishOne() {
    var t = unfinished.shift();
    if (!t) return false;
    glTexture(t);
    canvasOf(t);
    return true;
  }
  function canvasOf(t) {
    if (t.canvas) return t.canvas;
    var c = document.createElement('canvas');
    c.width = t.w; c.height = t.h;
    c.getContext('2d').putImageData(t.data, 0, 0);
    t.canvas = c;
    return c;
  }
  // The sprite multiplied by a colour (alpha is applied when drawing).
  function tinted(t, r, g, b) {
    var src = canvasOf(t);
    if (r >= 0.999 && g >= 0.999 && b >= 0.999) return src;
    var key = ((r * 255) | 0) + ',' + ((g * 255) | 0) + ',' + ((b * 255) | 0);
    var c = t.tinted[key];
    if (c) return c;
    if (Object.keys(t.tinted).length > 24) t.tinted = {};
    c = document.createElement('canvas');
    c.width = t.w; c.height = t.h;
    var x = c.getContext('2d');
    x.drawImage(src, 0, 0);
    x.globalCompositeOperation = 'multiply';
    x.fillStyle = 'rgb(' + Math.round(r * 255) + ',' + Math.round(g * 255) + ',' + Math.round(b * 255) + ')';
    x.fillRect(0, 0, t.w, t.h);
    x.globalCompositeOperation = 'destination-in';
    x.drawImage(src, 0, 0);
    t.tinted[key] = c;
    return c;
  }

  // ---- 2D canvas: the UI ---------------------------------------------------------------
  var lineHeights = {};
  function lineHeight(ctx, px, bold) {
    var key = px + (bold ? 'b' : '');
    if (!lineHeights[key]) {
      var m = ctx.measureText('Mg');
      var asc = m.fontBoundingBoxAscent || px * 0.93, desc = m.fontBoundingBoxDescent || px * 0.24;
      lineHeights[key] = { height: Math.ceil(asc + desc), ascent: asc };
    }
    return lineHeights[key];
  }
  // The lines of a text within width, each with its measured width (or -1: not measured).
  function wrap(ctx, text, width) {
    var lines = [], widths = [];
    text.split('\n').forEach(function (para) {
      var whole = width > 0 ? ctx.measureText(para).width : -1;
      if (width <= 0 || whole <= width) { lines.push(para); widths.push(whole); return; }
      var line = '', lineWidth = -1;
      para.split(/\s+/).filter(function (w) { return w.length; }).forEach(function (word) {
        var candidate = line ? line + ' ' + word : word;
        var cw = line ? ctx.measureText(candidate).width : -1;
        if (line && cw > width) { lines.push(line); widths.push(lineWidth); line = word; lineWidth = -1; }
        else { line = candidate; lineWidth = cw; }
      });
      lines.push(line); widths.push(lineWidth);
    });
    return { lines: lines, widths: widths };
  }
  function nineSlice(ctx, img, t, border, x, y, w, h) {
    var bd = Math.min(border, w / 2, h / 2);
    var sx = [0, border, t.w - border, t.w], sy = [0, border, t.h - border, t.h];
    var dx = [Math.round(x), Math.round(x + bd), Math.round(x + w - bd), Math.round(x + w)];
    var dy = [Math.round(y), Math.round(y + bd), Math.round(y + h - bd), Math.round(y + h)];
    for (var r = 0; r < 3; ++r)
      for (var c = 0; c < 3; ++c) {
        var dw = dx[c + 1] - dx[c], dh = dy[r + 1] - dy[r];
        if (dw > 0 && dh > 0) ctx.drawImage(img, sx[c], sy[r], sx[c + 1] - sx[c], sy[r + 1] - sy[r], dx[c], dy[r], dw, dh);
      }
  }
  function css(r, g, b, a) {
    return 'rgba(' + Math.round(r * 255) + ',' + Math.round(g * 255) + ',' + Math.round(b * 255) + ',' + a + ')';
  }
  // items: 14 floats each (kind, x, y, w, h, r, g, b, a, texture, font px, align, bold, text offset).
  cb.drawUi = function (itemPtr, count, textBase) {
    var ctx = cb.ctx;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.clearRect(0, 0, cb.width, cb.height);
    var font = null;  // the context's font, set only when it changes (each set is parsed)
    var f = HEAPF32.subarray(itemPtr >> 2, (itemPtr >> 2) + count * 14);
    for (var i = 0; i < count; ++i) {
      var o = i * 14, kind = f[o], x = f[o + 1], y = f[o + 2], w = f[o + 3], h = f[o + 4];
      var r = f[o + 5], g = f[o + 6], b = f[o + 7], a = f[o + 8];
      if (a <= 0.001) continue;
      var t = cb.textures[f[o + 9]];
      if (kind === 1 && t) {
        ctx.globalAlpha = a;
        var img = tinted(t, r, g, b);
        if (t.border > 0) nineSlice(ctx, img, t, t.border, x, y, w, h);
        else ctx.drawImage(img, x, y, w, h);
        ctx.globalAlpha = 1;
      } else if (kind === 2) {
        var text = UTF8ToString(textBase + f[o + 13]);
        if (!text) continue;
        var px = Math.max(4, Math.round(f[o + 10])), bold = f[o + 12] > 0, align = f[o + 11];
        var want = fontOf(px, bold);
        if (want !== font) ctx.font = font = want;
        var wrapped = wrap(ctx, text, w), lines = wrapped.lines, lh = lineHeight(ctx, px, bold);
        var ty = Math.round(y + (h - lh.height * lines.length) / 2);
        ctx.fillStyle = css(r, g, b, a);
        ctx.textBaseline = 'alphabetic';
        for (var l = 0; l < lines.length; ++l) {
          var tx = x, lw = align === 0 ? 0 : wrapped.widths[l] >= 0 ? wrapped.widths[l] : ctx.measureText(lines[l]).width;
          if (align === 1) tx = x + (w - lw) / 2;
          if (align === 2) tx = x + w - lw;
          ctx.fillText(lines[l], Math.round(tx), ty + Math.round(lh.ascent));
          ty += lh.height;
        }
      } else {
        ctx.fillStyle = css(r, g, b, a);
        ctx.fillRect(x, y, w, h);
      }
    }
  };

  // ---- glyphs for the art code: white text on transparent ---------------------------
  var glyphCanvas = null;
  // The glyph canvas's context, the canvas at least w x h.
  function glyphContext(w, h) {
    if (!glyphCanvas) glyphCanvas = document.createElement('canvas');
    if (glyphCanvas.width < w || glyphCanvas.height < h) {
      glyphCanvas.width = Math.max(glyphCanvas.width, w);
      glyphCanvas.height = Math.max(glyphCanvas.height, h);
    }
    return glyphCanvas.getContext('2d', { willReadFrequently: true });
  }
  cb.glyph = function (textPtr, px, bold) {
    var text = UTF8ToString(textPtr);
    var ctx = glyphContext(1, 1);
    ctx.font = fontOf(px, bold);
    var m = ctx.measureText(text);
    var asc = m.fontBoundingBoxAscent || px * 0.93, desc = m.fontBoundingBoxDescent || px * 0.24;
    var w = Math.max(1, Math.ceil(m.width)), h = Math.max(1, Math.ceil(asc + desc));
    ctx = glyphContext(w, h);
    ctx.clearRect(0, 0, glyphCanvas.width, glyphCanvas.height);
    ctx.font = fontOf(px, bold);
    ctx.fillStyle = '#fff';
    ctx.textBaseline = 'alphabetic';
    ctx.fillText(text, 0, Math.round(asc));
    var pixels = ctx.getImageData(0, 0, w, h).data;
    var ptr = _malloc(8 + w * h * 4);
    HEAP32[ptr >> 2] = w;
    HEAP32[(ptr >> 2) + 1] = h;
    HEAPU8.set(pixels, ptr + 8);
    return ptr;
  };

  // ---- input -------------------------------------------------------------------------
  function listen() {
    var target = cb.ui;
    function pointer(kind) {
      return function (e) {
        if (kind === 1) {
          cb.unlockAudio();
          if (target.setPointerCapture) try { target.setPointerCapture(e.pointerId); } catch (err) { /* gone */ }
        }
        if (kind !== 0 && cb.pendingInput > 0) cb.pendingInput--;
        Module._cb_web_pointer(kind, (e.clientX - cb.left) * cb.dpr, (e.clientY - cb.top) * cb.dpr, e.pointerType === 'touch' ? 1 : 0);
        cb.requestFrame();
        e.preventDefault();
      };
    }
    target.addEventListener('pointerdown', pointer(1));
    target.addEventListener('pointerup', pointer(2));
    target.addEventListener('pointercancel', pointer(2));
    target.addEventListener('pointermove', pointer(0));
    target.addEventListener('contextmenu', function (e) { e.preventDefault(); });
    var keys = { Escape: 1, Enter: 2, ' ': 3, Backspace: 4, F12: 5, ArrowLeft: 6, ArrowRight: 7, ArrowUp: 8, ArrowDown: 9 };
    for (var d = 0; d <= 9; d++) keys[String(d)] = 10 + d;
    window.addEventListener('keydown', function (e) {
      cb.unlockAudio();
      if (e.repeat || !keys[e.key]) return;
      if (e.key === 'Escape' && cb.pendingInput > 0) cb.pendingInput--;
      Module._cb_web_key(keys[e.key]);
      cb.requestFrame();
      if (e.key !== 'F12') e.preventDefault();
    });
    // The back gesture (or button) lands on a history entry of our own and is the back key.
    history.pushState({ callbreak: true }, '');
    window.addEventListener('popstate', function () {
      history.pushState({ callbreak: true }, '');
      if (cb.pendingInput > 0) cb.pendingInput--;
      Module._cb_web_key(1);
      cb.requestFrame();
    });
    window.addEventListener('online', function () { Module._cb_web_online(1); cb.requestFrame(); });
    window.addEventListener('offline', function () { Module._cb_web_online(0); cb.requestFrame(); });
    document.addEventListener('visibilitychange', function () {
      if (document.visibilityState === 'hidden') cb.persistNow();
      else cb.requestFrame();
    });
    window.addEventListener('pagehide', function () { cb.persistNow(); });
  }

  // ---- frames: only when something moves --------------------------------------------
  function tick(now) {
    cb.rafPending = false;
    if (cb.timer) { clearTimeout(cb.timer); cb.timer = 0; }
    inFrame = true;
    var wait;
    try { wait = Module._cb_web_frame(now); } finally { inFrame = false; }
    if (!cb.offlineAsked) { cb.offlineAsked = true; setTimeout(keepOfflineCopy, 0); }
    cb.persistSoon();
    if (wait === 0) cb.requestFrame();
    // A timer's frame runs in the timer's task: most find nothing to draw, and an
    // animation frame would make the browser compose a picture for nothing.
    else if (wait > 0) cb.timer = setTimeout(function () { cb.timer = 0; if (!cb.rafPending) tick(performance.now()); }, wait);
  }
  // The page's files stay on the device, so the next start needs no network. Asked for
  // once the lobby shows: the worker's downloads do not compete with the game's own;
  // nor do the manifest's icons, linked then.
  function keepOfflineCopy() {
    if (!document.querySelector('link[rel="manifest"]')) {
      var link = document.createElement('link');
      link.rel = 'manifest'; link.href = 'manifest.webmanifest';
      document.head.appendChild(link);
    }
    if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
    navigator.serviceWorker.register('sw.js').catch(function (e) { console.warn('No offline copy: ' + e); });
  }
  cb.requestFrame = function () {
    if (!cb.started || cb.rafPending) return;
    if (cb.timer) { clearTimeout(cb.timer); cb.timer = 0; }
    cb.rafPending = true;
    requestAnimationFrame(tick);
  };
  cb.start = function () { cb.started = true; cb.requestFrame(); };
  // Work to do between frames (texture painting): one slice per macrotask.
  cb.idleWork = function () {
    setTimeout(function () { if (finishOne() || Module._cb_web_idle_work()) cb.idleWork(); }, 0);
  };

  // ---- Web Audio ---------------------------------------------------------------------
  // Browsers start sound only from a touch or key: the first one makes the context.
  cb.unlockAudio = function () {
    if (cb.audio) return;
    var Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx) return;
    try { cb.audio = new Ctx(); } catch (e) { cb.audio = null; return; }
    cb.audio.resume().then(function () {
      cb.audioUnlocked = true;
      if (!cb.playing) cb.audio.suspend();
    });
  };
  cb.audioClip = function (namePtr, samplesPtr, count, rate) {
    var pcm = HEAP16.subarray(samplesPtr >> 1, (samplesPtr >> 1) + count), f = new Float32Array(count);
    for (var i = 0; i < count; ++i) f[i] = pcm[i] / 32768;
    cb.clips[UTF8ToString(namePtr)] = { samples: f, rate: rate };
  };
  cb.playClip = function (namePtr, volume) {
    var a = cb.audio;
    if (!a || !cb.audioUnlocked || a.state === 'closed') return;
    var name = UTF8ToString(namePtr), clip = cb.clips[name];
    if (!clip) return;
    var buffer = cb.buffers[name];
    if (!buffer) {
      buffer = a.createBuffer(1, clip.samples.length, clip.rate);
      buffer.copyToChannel(clip.samples, 0);
      cb.buffers[name] = buffer;
    }
    var src = a.createBufferSource(), gain = a.createGain();
    src.buffer = buffer;
    gain.gain.value = volume;
    src.connect(gain);
    gain.connect(a.destination);
    cb.playing++;
    if (cb.suspendTimer) { clearTimeout(cb.suspendTimer); cb.suspendTimer = 0; }
    src.onended = function () {
      // A running context keeps the audio thread busy with silence: it sleeps between sounds.
      if (--cb.playing === 0)
        cb.suspendTimer = setTimeout(function () { cb.suspendTimer = 0; if (!cb.playing) a.suspend(); }, 2000);
    };
    if (a.state === 'suspended') a.resume().then(function () { src.start(); });
    else src.start();
  };

  // ---- the storage folder (IndexedDB) ------------------------------------------------
  cb.mountStorage = function () {
    FS.mkdir('/data');
    FS.mount(IDBFS, {}, '/data');
    addRunDependency('cb-storage');
    FS.syncfs(true, function (err) {
      if (err) console.warn('Stored data could not be read: ' + err);
      cb.storedStamp = dataStamp('/data');
      removeRunDependency('cb-storage');
    });
  };
  cb.persistNow = function () {
    if (cb.persistTimer) { clearTimeout(cb.persistTimer); cb.persistTimer = 0; }
    if (cb.syncing) { cb.syncAgain = true; return; }
    cb.syncing = true;
    var stamp = dataStamp('/data');
    FS.syncfs(false, function (err) {
      if (!err) cb.storedStamp = stamp;
      cb.syncing = false;
      if (err) console.warn('Data could not be stored: ' + err);
      if (cb.syncAgain) { cb.syncAgain = false; cb.persistSoon(); }
    });
  };
  cb.quit = function () {
    cb.started = false;
    FS.syncfs(false, function () { location.reload(); });
  };
  // Names, sizes and times of the folder's files: a store is due only when it changed.
  function dataStamp(path) {
    var out = '';
    try {
      FS.readdir(path).forEach(function (name) {
        if (name === '.' || name === '..') return;
        var full = path + '/' + name, st = FS.stat(full);
        out += FS.isDir(st.mode) ? name + '/' + dataStamp(full) + ';' : name + ':' + st.size + ':' + (+st.mtime) + ';';
      });
    } catch (e) { /* not mounted yet */ }
    return out;
  }
  cb.storedStamp = null;
  cb.persistSoon = function () {
    if (cb.persistTimer) return;
    cb.persistTimer = setTimeout(function () {
      cb.persistTimer = 0;
      if (dataStamp('/data') !== cb.storedStamp) cb.persistNow();
    }, 1000);
  };

  // ---- HTTP to the page's own server -------------------------------------------------
  cb.fetch = function (id, method, url, body, auth, key, timeoutMs) {
    var headers = { 'Content-Type': 'application/json' };
    if (auth) headers['Authorization'] = 'Bearer ' + auth;
    if (key) headers['Idempotency-Key'] = key;
    var ctl = window.AbortController ? new AbortController() : null;
    var timer = ctl ? setTimeout(function () { ctl.abort(); }, timeoutMs) : 0;
    var init = { method: method, headers: headers, cache: 'no-store', credentials: 'same-origin' };
    if (method !== 'GET') init.body = body;
    if (ctl) init.signal = ctl.signal;
    function done(status, text) {
      if (timer) clearTimeout(timer);
      serverAnswered(status >= 0);
      var n = lengthBytesUTF8(text) + 1, p = _malloc(n);
      stringToUTF8(text, p, n);
      Module._cb_web_fetch_done(id, status, p);
      _free(p);
      cb.requestFrame();
    }
    fetch(url, init).then(function (res) {
      return res.text().then(function (text) { done(res.status, text); });
    }).catch(function (err) {
      done(err && err.name === 'AbortError' ? -2 : -1, String(err && err.message || err));
    });
  };

  // ---- deal commitments --------------------------------------------------------------
  // size secure random bytes into the game's memory at out; 0 when the browser has no source.
  cb.randomBytes = function (out, size) {
    if (!window.crypto || !window.crypto.getRandomValues) return 0;
    window.crypto.getRandomValues(HEAPU8.subarray(out, out + size));
    return 1;
  };
  // The SHA-256 of size bytes at ptr, answered as lower-case hex ('' when it cannot be made:
  // SubtleCrypto exists only in secure contexts).
  cb.sha256 = function (id, ptr, size) {
    function done(hex) {
      var n = lengthBytesUTF8(hex) + 1, p = _malloc(n);
      stringToUTF8(hex, p, n);
      Module._cb_web_sealed(id, p);
      _free(p);
      cb.requestFrame();
    }
    var subtle = window.crypto && window.crypto.subtle;
    if (!subtle) { setTimeout(function () { done(''); }, 0); return; }
    subtle.digest('SHA-256', HEAPU8.slice(ptr, ptr + size)).then(function (digest) {
      var bytes = new Uint8Array(digest), hex = '';
      for (var i = 0; i < bytes.length; i++) hex += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
      done(hex);
    }).catch(function () { done(''); });
  };

  // ---- the device: network state, screen wake lock, vibration -----------------------
  // A line at the foot of the page says when the game plays without its server: the
  // browser is offline, or the server stopped answering. Requests tell; while a match
  // runs the server's health is asked now and then, so a silent server shows too.
  var net = { online: true, serverDown: false, serverUsed: false, inMatch: false, pingTimer: 0, shown: '' };
  function showNetwork() {
    var el = document.getElementById('net');
    if (!el) return;
    var text = !net.online ? 'Offline \u00b7 coins kept on this device'
      : net.serverDown ? 'Server not answering \u00b7 coins kept on this device' : '';
    if (text === net.shown) return;
    net.shown = text;
    el.textContent = text;
    el.style.display = text ? 'block' : 'none';
    fitStrip();
    if (cb.ui) { cb.resize(); cb.requestFrame(); }
  }
  // The table ends above the strip (its height changes when its line wraps), so nothing
  // of it lies under the strip's text.
  function fitStrip() {
    var el = document.getElementById('net');
    if (el && net.shown) document.documentElement.style.setProperty('--foot', el.offsetHeight + 'px');
    else document.documentElement.style.removeProperty('--foot');
  }
  function serverAnswered(answered) {
    net.serverUsed = true;
    if (answered && !navigator.onLine) net.online = true;  // the browser's guess was wrong
    net.serverDown = !answered && navigator.onLine !== false;
    showNetwork();
  }
  function checkServer() {
    if (!net.serverUsed || document.visibilityState === 'hidden' || navigator.onLine === false) return;
    var ctl = window.AbortController ? new AbortController() : null;
    var timer = ctl ? setTimeout(function () { ctl.abort(); }, 8000) : 0;
    fetch('v1/health', { cache: 'no-store', signal: ctl ? ctl.signal : undefined })
      .then(function (res) { serverAnswered(res.status < 500); })
      .catch(function () { serverAnswered(false); })
      .then(function () { if (timer) clearTimeout(timer); });
  }
  function healthPing() {
    net.pingTimer = 0;
    if (!net.inMatch) return;
    checkServer();
    net.pingTimer = setTimeout(healthPing, net.serverDown ? 5000 : 15000);
  }
  function watchNetwork() {
    net.online = navigator.onLine !== false;
    window.addEventListener('online', function () { net.online = true; showNetwork(); checkServer(); });
    window.addEventListener('offline', function () { net.online = false; showNetwork(); });
    document.addEventListener('visibilitychange', function () {
      if (document.visibilityState === 'visible') keepAwake(net.inMatch);
    });
    showNetwork();
  }
  cb.networkNotice = function () { return net.shown; };

  // The screen stays on while a match runs (where the browser has a wake lock); a
  // hidden page loses its lock, so it is asked for again when the page shows.
  var wakeLock = null, wakeWanted = false;
  function keepAwake(on) {
    wakeWanted = on;
    if (!on) {
      if (wakeLock) { wakeLock.release().catch(function () {}); wakeLock = null; }
      return;
    }
    if (wakeLock || !navigator.wakeLock || document.visibilityState !== 'visible') return;
    navigator.wakeLock.request('screen').then(function (lock) {
      if (!wakeWanted) { lock.release().catch(function () {}); return; }
      wakeLock = lock;
      lock.addEventListener('release', function () { if (wakeLock === lock) wakeLock = null; });
    }).catch(function () { /* refused (battery saver, no permission): the screen may dim */ });
  }
  cb.wakeLockHeld = function () { return !!wakeLock; };

  // The game's scene changed: a match keeps the screen awake and the server watched.
  cb.sceneChanged = function (name) {
    net.inMatch = name === 'CallbreakScene';
    keepAwake(net.inMatch);
    if (net.inMatch && !net.pingTimer) net.pingTimer = setTimeout(healthPing, 15000);
  };

  cb.canVibrate = function () { return typeof navigator.vibrate === 'function'; };
  // Browsers refuse a vibration before the first touch; the page never asks before it.
  cb.vibrate = function (ms) {
    if (!cb.canVibrate()) return;
    if (navigator.userActivation && !navigator.userActivation.hasBeenActive) return;
    try { navigator.vibrate(ms); } catch (e) { /* not allowed here */ }
  };

  return cb;
})();

// What the browser test reads and does (the page's demo, see src/web/WebMain.cpp).
window.cbDemo = {
  poll: function () { return JSON.parse(UTF8ToString(Module._cb_demo_poll())); },
  pictureTaken: function () { Module._cb_demo_picture_taken(); },
  speed: function (s) { Module._cb_demo_speed(s); },
  record: function () { return UTF8ToString(Module._cb_demo_record()); }
};

// The .wasm is compiled while it downloads; once its compiling has begun (off the main
// thread), the canvases and fonts are set up, and the stored data is read from the
// start: the game starts when all of it is done.
Module.instantiateWasm = function (imports, receive) {
  var url = Module.locateFile('callbreak.wasm');
  function whole() {  // a server that does not send application/wasm
    return fetch(url, { credentials: 'same-origin' }).then(function (res) {
      if (!res.ok) throw new Error('the game\'s code could not be loaded (' + res.status + ')');
      return res.arrayBuffer();
    }).then(function (bytes) { return WebAssembly.instantiate(bytes, imports); });
  }
  var compiled = typeof WebAssembly.instantiateStreaming !== 'function' ? whole()
    : fetch(url, { credentials: 'same-origin' }).then(function (res) {
      var streaming = WebAssembly.instantiateStreaming(res, imports);
      setTimeout(function () { CB.prepare(); }, 0);
      return streaming.catch(function (e) { console.warn('Compiling while loading failed (' + e + '); loading first'); return whole(); });
    });
  compiled.then(function (r) { CB.prepare(); receive(r.instance, r.module); },
                function (e) { abort('the game\'s code could not start: ' + e); });
  return {};
};
Module.preInit = [function () { CB.mountStorage(); }];
