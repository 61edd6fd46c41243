// The page: checks that the browser can run the game, loads the packs and
// the module with a progress bar, then starts the game in the canvas and
// turns mouse, finger and keys into the device's pen and buttons.
(function () {
  'use strict';
  var canvas = document.getElementById('screen');
  var loading = document.getElementById('loading');
  var loadingText = document.getElementById('loading-text');
  var loadingBar = document.getElementById('loading-bar');
  var message = document.getElementById('message');
  var packs = ['sc1_data.pak', 'sc1_ftdat.pak', 'sc1_reg.pak', 'sc1_tut.pak'];
  // Figures for the tests and the curious: see docs/web.md.
  var figures = window.mowraFigures = { start: performance.now(), firstFrame: null, framesPainted: 0 };

  function showMessage(text) {
    loading.hidden = true;
    message.textContent = text;
    message.hidden = false;
  }

  if (typeof WebAssembly !== 'object' || typeof SharedArrayBuffer !== 'function' || !window.crossOriginIsolated) {
    showMessage('This browser cannot run Mowra: it needs WebAssembly with threads ' +
                '(SharedArrayBuffer on a cross-origin isolated page). Try a current Chrome, Edge, Firefox or Safari, ' +
                'and open the page from the game server, which sends the isolation headers.');
    return;
  }

  // Fetches a file, counting its bytes into the progress bar.
  var loaded = {};
  var expected = {};
  function updateProgress() {
    var done = 0, total = 0;
    Object.keys(expected).forEach(function (name) { done += loaded[name] || 0; total += expected[name]; });
    if (total > 0) loadingBar.value = Math.min(1, done / total);
    loadingText.textContent = 'Loading the game… ' + Math.round(done / 1024) + ' of ' + Math.round(total / 1024) + ' KiB';
  }
  function fetchBytes(name) {
    return fetch(name).then(function (response) {
      if (!response.ok) throw new Error(name + ': ' + response.status + ' ' + response.statusText);
      expected[name] = Number(response.headers.get('Content-Length')) || 0;
      var reader = response.body.getReader();
      var parts = [];
      function pump() {
        return reader.read().then(function (step) {
          if (step.done) return;
          parts.push(step.value);
          loaded[name] = (loaded[name] || 0) + step.value.length;
          if (loaded[name] > expected[name]) expected[name] = loaded[name];
          updateProgress();
          return pump();
        });
      }
      return pump().then(function () { return new Blob(parts).arrayBuffer(); });
    });
  }
  function loadScript(src) {
    return new Promise(function (resolve, reject) {
      var script = document.createElement('script');
      script.src = src;
      script.onload = resolve;
      script.onerror = function () { reject(new Error(src + ' did not load')); };
      document.head.appendChild(script);
    });
  }

  // Device settings from the address, e.g. ?MOWRA_PIXEL_FORMAT=888.
  var settings = {};
  new URLSearchParams(location.search).forEach(function (value, key) {
    if (/^MOWRA_[A-Z_]+$/.test(key)) settings[key] = value;
  });

  var names = packs.concat(['mowra.wasm']);
  Promise.all(names.map(fetchBytes).concat([loadScript('mowra.js')])).then(function (files) {
    loadingText.textContent = 'Starting…';
    return createMowraModule({
      wasmBinary: files[packs.length],
      // The page names itself to the bridge with a random token: a name it
      // registers can then be used by this page alone.
      mowraBridgeUrl: (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/mowra/bridge?page=' +
        Array.from(crypto.getRandomValues(new Uint8Array(16)), function (b) { return (b + 256).toString(16).slice(1); }).join(''),
      preRun: [function (module) {
        // The game finds its packs beside its executable.
        module.FS.mkdir('/mowra');
        module.FS.writeFile('/mowra/mowra', '');
        module.FS.symlink('/mowra/mowra', '/proc/self/exe');
        packs.forEach(function (name, i) { module.FS.writeFile('/mowra/' + name, new Uint8Array(files[i])); });
        Object.keys(settings).forEach(function (key) { module.ENV[key] = settings[key]; });
      }],
      mowraWindowOpened: function (title, width, height) {
        document.title = title;
        canvas.width = width;
        canvas.height = height;
      },
      mowraFramePainted: function () {
        figures.framesPainted++;
        if (figures.firstFrame === null) {
          figures.firstFrame = performance.now() - figures.start;
          loading.hidden = true;
        }
      },
      mowraMessageBox: function (caption, text) { showMessage(caption + '\n\n' + text); },
      onExit: function (status) {
        showMessage('The game has ended' + (status ? ' (status ' + status + ')' : '') + '. Reload the page to play again.');
      },
      print: function (text) { console.log(text); },
      printErr: function (text) { console.warn(text); },
    });
  }).then(function (module) {
    window.mowra = module;
    module.mowraStartPainting(canvas);
    attachInput(module);
  }).catch(function (error) {
    showMessage('Mowra could not start: ' + error.message);
  });

  function attachInput(module) {
    var pointer = null;  // the one pointer acting as the stylus
    function screenPoint(event) {
      var rect = canvas.getBoundingClientRect();
      var x = Math.floor((event.clientX - rect.left) / rect.width * canvas.width);
      var y = Math.floor((event.clientY - rect.top) / rect.height * canvas.height);
      return [Math.max(0, Math.min(canvas.width - 1, x)), Math.max(0, Math.min(canvas.height - 1, y))];
    }
    canvas.addEventListener('pointerdown', function (event) {
      if (pointer !== null || !event.isPrimary || event.button > 0) return;
      pointer = event.pointerId;
      canvas.setPointerCapture(pointer);
      var p = screenPoint(event);
      module.mowraPen(0, p[0], p[1]);
      event.preventDefault();
    });
    canvas.addEventListener('pointermove', function (event) {
      if (event.pointerId !== pointer) return;
      var p = screenPoint(event);
      module.mowraPen(1, p[0], p[1]);
    });
    function lift(event) {
      if (event.pointerId !== pointer) return;
      pointer = null;
      var p = screenPoint(event);
      module.mowraPen(2, p[0], p[1]);
    }
    canvas.addEventListener('pointerup', lift);
    canvas.addEventListener('pointercancel', lift);
    canvas.addEventListener('contextmenu', function (event) { event.preventDefault(); });

    var keys = { ArrowUp: 0, ArrowDown: 1, ArrowLeft: 2, ArrowRight: 3, Enter: 4, F1: 5, F2: 6, F3: 7, F4: 8 };
    function onKey(event) {
      if (!(event.key in keys)) return;
      event.preventDefault();
      if (!event.repeat) module.mowraKey(keys[event.key], event.type === 'keydown');
    }
    window.addEventListener('keydown', onKey);
    window.addEventListener('keyup', onKey);
    document.addEventListener('visibilitychange', function () { module.mowraFocus(!document.hidden); });
  }
})();
