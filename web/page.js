// The page: loads the game's files with a progress bar over all of them,
// starts the game in the canvas, turns mouse and finger into the device's
// pen, sizes the screen to the window, and shows a card while loading, after
// a failure and after the game has ended (Play again starts it anew from the
// files already in memory). See docs/web.md.
(function () {
  'use strict';
  var canvas = document.getElementById('screen');
  var stage = document.getElementById('stage');
  var help = document.getElementById('help');
  var card = document.getElementById('card');
  var cardText = document.getElementById('card-text');
  var cardBar = document.getElementById('card-bar');
  var cardDetail = document.getElementById('card-detail');
  var cardButton = document.getElementById('card-button');
  var message = document.getElementById('message');
  var messageText = document.getElementById('message-text');

  // The files the game needs, by their logical names; files.json (written by
  // the build when it gives files hashed names) maps each to the name it is
  // served under and its size in bytes.
  var kFiles = ['mowra.js', 'mowra.wasm', 'sc1_data.pak', 'sc1_ftdat.pak', 'sc1_reg.pak', 'sc1_tut.pak'];
  var kPacks = kFiles.slice(2);
  var kStallMs = 30000;      // a fetch with no byte for this long is given up
  var kStartMs = 30000;      // compiling and starting the game, up to its first frame
  var kWorkerWaitMs = 3000;  // the offline cache's worker, before the files are fetched
  var kFirstVisitCache = 'mowra-first-visit';  // sw.js takes these over

  // Figures for the tests and the curious: see docs/web.md.
  var figures = window.mowraFigures = { firstFrame: null, framesPainted: 0, starts: 0 };

  // ------------------------------------------------------------------ card
  function showCard(text, detail, button, onButton, progress) {
    card.hidden = false;
    cardText.textContent = text;
    cardDetail.textContent = detail || '';
    cardBar.hidden = progress === undefined;
    if (progress !== undefined) {
      if (progress === null) cardBar.removeAttribute('value'); else cardBar.value = progress;
    }
    cardButton.hidden = !button;
    cardButton.textContent = button || '';
    cardButton.onclick = onButton || null;
    if (button) cardButton.focus();
  }
  function hideCard() { card.hidden = true; }

  function showMessage(text) {
    messageText.textContent = text;
    message.hidden = false;
  }
  document.getElementById('message-ok').onclick = function () { message.hidden = true; };

  if (typeof WebAssembly !== 'object') {
    showCard('This browser cannot run Mowra: it needs WebAssembly.', 'Try a current Chrome, Edge, Firefox or Safari.');
    return;
  }

  // ---------------------------------------------------------------- layout
  // The screen takes the window: the largest whole number of device pixels
  // per screen pixel that fits (a fraction only when not even one fits);
  // the help line goes where room is left, below or beside.
  var touchDevice = window.matchMedia('(pointer: coarse)').matches;
  help.textContent = touchDevice
    ? 'Tap the game with your finger, as with the stylus of the hand-held.'
    : 'Click on the game with the mouse, as with the stylus of the hand-held.';
  function layout() {
    var width = window.innerWidth, height = window.innerHeight;
    var ratio = window.devicePixelRatio || 1;
    var fit = Math.min(width * ratio / canvas.width, height * ratio / canvas.height);
    var factor = fit >= 1 ? Math.floor(fit) : fit;
    var cssWidth = canvas.width * factor / ratio, cssHeight = canvas.height * factor / ratio;
    // Whole device pixels from the window's edge, so each screen pixel is the same size.
    var left = Math.floor((width - cssWidth) / 2 * ratio) / ratio;
    var top = Math.floor((height - cssHeight) / 2 * ratio) / ratio;
    var below = height - cssHeight, beside = width - cssWidth;
    help.hidden = false;
    if (below >= 48 && below >= beside / 3) {
      top = Math.floor((height - cssHeight - 40) / 2 * ratio) / ratio;
      help.style.cssText = 'left:0;right:0;top:' + (top + cssHeight) + 'px;height:40px;line-height:1.2;';
    } else if (beside >= 160) {
      left = Math.floor((width - cssWidth - 150) / 2 * ratio) / ratio;
      help.style.cssText = 'top:0;bottom:0;display:flex;align-items:center;left:' + (left + cssWidth) + 'px;width:150px;';
    } else {
      help.hidden = true;
    }
    stage.style.cssText = 'left:' + left + 'px;top:' + top + 'px;width:' + cssWidth + 'px;height:' + cssHeight + 'px;';
    figures.scale = factor;
  }
  window.addEventListener('resize', layout);
  layout();

  // ------------------------------------------------------------ the files
  function LoadError(file, why) {
    this.file = file;
    this.message = 'Could not load ' + file + ': ' + why + '.';
  }

  var served = {};  // logical name -> { url, bytes }
  var loaded = {};  // logical name -> bytes so far
  var contents = {};  // logical name -> ArrayBuffer, once whole

  function readFileList() {
    return fetch('files.json', { cache: 'no-cache' }).then(function (response) {
      return response.ok ? response.json() : null;
    }).catch(function () { return null; }).then(function (list) {
      kFiles.forEach(function (name) {
        var entry = list && list[name];
        served[name] = entry && typeof entry.name === 'string'
          ? { url: entry.name, bytes: Number(entry.bytes) || 0 }
          : { url: name, bytes: 0 };
      });
    });
  }

  function showProgress() {
    if (failure) return;
    var done = 0, total = 0, known = true;
    kFiles.forEach(function (name) {
      done += loaded[name] || 0;
      if (served[name].bytes) total += served[name].bytes; else known = false;
    });
    var kib = function (n) { return Math.round(n / 1024); };
    showCard('Loading the game…', known ? kib(done) + ' of ' + kib(total) + ' KiB' : kib(done) + ' KiB', null, null,
             known && total > 0 ? Math.min(1, done / total) : null);
  }

  // One file, counted into the progress bar; its bytes, or a LoadError.
  function fetchFile(name) {
    var entry = served[name];
    var controller = new AbortController();
    var stalled = false;
    var timer = 0;
    function arm() {
      clearTimeout(timer);
      timer = setTimeout(function () { stalled = true; controller.abort(); }, kStallMs);
    }
    arm();
    loaded[name] = 0;
    return fetch(entry.url, { signal: controller.signal }).then(function (response) {
      if (!response.ok) throw new LoadError(name, 'the server answered ' + response.status + ' ' + response.statusText);
      var length = Number(response.headers.get('Content-Length'));
      if (!entry.bytes && length && !response.headers.get('Content-Encoding')) entry.bytes = length;
      var type = response.headers.get('Content-Type') || 'application/octet-stream';
      var reader = response.body.getReader();
      var parts = [];
      function pump() {
        return reader.read().then(function (step) {
          if (step.done) return;
          arm();
          parts.push(step.value);
          loaded[name] += step.value.length;
          if (loaded[name] > entry.bytes && entry.bytes) entry.bytes = loaded[name];
          showProgress();
          return pump();
        });
      }
      return pump().then(function () {
        clearTimeout(timer);
        var blob = new Blob(parts, { type: type });
        keepForOffline(entry.url, blob);
        return blob.arrayBuffer();
      });
    }).catch(function (error) {
      clearTimeout(timer);
      if (error instanceof LoadError) throw error;
      if (stalled) throw new LoadError(name, 'nothing arrived for ' + kStallMs / 1000 + ' s');
      throw new LoadError(name, navigator.onLine === false ? 'this device is offline'
                                                         : 'the connection failed (' + error.message + ')');
    });
  }

  // ------------------------------------------------------ offline (sw.js)
  // The service worker keeps every file it answers; on the very first visit
  // it starts after the files are under way, so the page keeps those itself.
  var worker = 'serviceWorker' in navigator && window.isSecureContext ? navigator.serviceWorker : null;
  var firstVisit = worker !== null && !worker.controller;
  function keepForOffline(url, blob) {
    if (!firstVisit || !window.caches) return;
    var absolute = new URL(url, location.href).href;
    caches.open(kFirstVisitCache).then(function (cache) {
      return cache.put(absolute, new Response(blob, { headers: { 'Content-Type': blob.type } }));
    }).catch(function () { /* no room: the next visit loads again */ });
  }
  function registerWorker() {
    if (!worker) return Promise.resolve();
    var registered = worker.register('sw.js', { updateViaCache: 'none' }).then(function (registration) {
      // Every load asks whether a new build is served (the browser's own
      // check on navigation may wait a day); a new worker takes over at once.
      if (worker.controller && navigator.onLine !== false) registration.update().catch(function () {});
      return registration;
    }).catch(function (error) {
      console.warn('Mowra works online only: ' + error.message);
    });
    // A page already under the worker goes on; a new one waits a little for it.
    if (worker.controller) return Promise.resolve();
    return Promise.race([registered, new Promise(function (resolve) { setTimeout(resolve, kWorkerWaitMs); })]);
  }

  // Every file, each fetched once: one under way or done is not fetched again.
  var fetching = {};
  var failure = false;  // a failure is on the card: progress keeps off it
  function loadEverything() {
    failure = false;
    showProgress();
    return Promise.all(kFiles.map(function (name) {
      if (!fetching[name]) {
        fetching[name] = fetchFile(name).then(function (bytes) { contents[name] = bytes; }, function (error) {
          delete fetching[name];
          throw error;
        });
      }
      return fetching[name];
    }));
  }

  function failed(error) {
    failure = true;
    var text = error instanceof LoadError ? error.message : 'Mowra could not start: ' + (error && error.message || error);
    showCard(text, 'Check the connection, then try again.', 'Retry', function () { begin(); });
  }

  // Loads what is missing, then starts the game.
  var compiled = null;  // the game's compiled WebAssembly, kept for Play again
  var scriptLoaded = false;
  function begin() {
    (Object.keys(served).length ? Promise.resolve() : readFileList().then(registerWorker))
      .then(loadEverything)
      .then(function () {
        if (!scriptLoaded) {
          return runScript(contents['mowra.js']).then(function () { scriptLoaded = true; });
        }
      })
      .then(startGame)
      .catch(failed);
  }

  function runScript(bytes) {
    return new Promise(function (resolve, reject) {
      var script = document.createElement('script');
      script.src = URL.createObjectURL(new Blob([bytes], { type: 'text/javascript' }));
      script.onload = function () { URL.revokeObjectURL(script.src); resolve(); };
      script.onerror = function () { reject(new LoadError('mowra.js', 'the browser could not run it')); };
      document.head.appendChild(script);
    });
  }

  // -------------------------------------------------------- the game itself
  var settings = {};  // device settings from the address, e.g. ?MOWRA_PIXEL_FORMAT=888
  new URLSearchParams(location.search).forEach(function (value, key) {
    if (/^MOWRA_[A-Z_]+$/.test(key)) settings[key] = value;
  });

  // 32 hex digits, made once for the page's whole life (see mowraBridgeUrl).
  var pageToken = Array.from(crypto.getRandomValues(new Uint8Array(16)), function (b) {
    return (b + 256).toString(16).slice(1);
  }).join('');
  var game = null;       // the running module, null while none runs
  var lastNotice = '';   // the game's last message box, shown again when it ends
  var complaints = [];   // what the game wrote to its standard error
  var menuPicture = null, shownPicture = null;  // fingerprints of frames

  function startGame() {
    showCard('Starting…', '', null, null, null);
    lastNotice = '';
    complaints = [];
    menuPicture = shownPicture = null;
    var started = false;
    var watchdog = setTimeout(function () {
      if (!started) failed(new Error('it did not show its screen within ' + kStartMs / 1000 + ' s'));
    }, kStartMs);
    var compiling = compiled ? Promise.resolve(compiled) : WebAssembly.compile(contents['mowra.wasm']);
    return compiling.then(function (module) {
      compiled = module;
      figures.starts++;
      return createMowraModule({
        instantiateWasm: function (imports, receive) {
          WebAssembly.instantiate(compiled, imports).then(function (instance) { receive(instance, compiled); },
                                                          function (error) { failed(error); });
          return {};
        },
        locateFile: function (path) { return served[path] ? served[path].url : path; },
        // The page names itself to the bridge with a random token: a name it
        // registers can then be used by this page alone.
        mowraBridgeUrl: (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/mowra/bridge?page=' +
          pageToken,
        preRun: [function (module) {
          // The game finds its packs beside its executable.
          module.FS.mkdir('/mowra');
          module.FS.writeFile('/mowra/mowra', '');
          module.FS.symlink('/mowra/mowra', '/proc/self/exe');
          kPacks.forEach(function (name) { module.FS.writeFile('/mowra/' + name, new Uint8Array(contents[name])); });
          Object.keys(settings).forEach(function (key) { module.ENV[key] = settings[key]; });
        }],
        mowraWindowOpened: function (title, width, height) {
          document.title = title;
          canvas.width = width;
          canvas.height = height;
          layout();
        },
        mowraFramePainted: function (rgba) {
          figures.framesPainted++;
          shownPicture = fingerprint(rgba);
          if (!started) {
            started = true;
            clearTimeout(watchdog);
            if (figures.firstFrame === null) figures.firstFrame = performance.now();
            hideCard();
          }
        },
        mowraMessageBox: function (caption, text) {
          lastNotice = caption + '\n\n' + text;
          showMessage(lastNotice);
        },
        mowraBridgeUnreachable: function () {
          if (navigator.onLine === false) showMessage('Online play needs the game server, and this device is offline.');
        },
        onExit: function (status) {
          clearTimeout(watchdog);
          ended(status);
        },
        onAbort: function (what) {
          clearTimeout(watchdog);
          ended(null, what);
        },
        print: function (text) { console.log(text); },
        printErr: function (text) {
          console.warn(text);
          if (complaints.length < 5) complaints.push(text);
        },
      });
    }).then(function (module) {
      game = module;
      window.mowra = module;
      module.mowraStartPainting(canvas);
    });
  }

  // The game ended (Quit, or a failure at start-up it reported itself).
  function ended(status, abortReason) {
    if (game) game.mowraStopPainting();
    game = null;
    message.hidden = true;
    // The game's own words first: its message box, else what it wrote.
    var text = lastNotice || (abortReason !== undefined ? 'The game stopped: ' + abortReason
                            : status === 0 ? 'You have left the game.'
                            : complaints.length ? complaints.join('\n') : 'The game ended (status ' + status + ').');
    showCard(text, '', 'Play again', function () { startGame().catch(failed); });
  }

  // A cheap fingerprint of a frame (a sample of its pixels).
  function fingerprint(rgba) {
    var words = new Uint32Array(rgba.buffer, rgba.byteOffset, rgba.byteLength >> 2);
    var hash = 2166136261;
    for (var i = 0; i < words.length; i += 7) hash = Math.imul(hash ^ words[i], 16777619);
    return hash >>> 0;
  }

  // Leaving while a match runs asks first. The game starts on its menu, so
  // the picture under the first press is the menu: any other means a match,
  // the tutorial or an online game is on the screen.
  window.addEventListener('beforeunload', function (event) {
    if (!game || menuPicture === null || shownPicture === menuPicture) return;
    event.preventDefault();
    event.returnValue = '';
  });

  // ----------------------------------------------------------------- input
  var pointer = null;     // the one pointer acting as the stylus
  var penDown = false;    // the game has been told of its press
  var lastPoint = null;
  function screenPoint(event) {
    var rect = canvas.getBoundingClientRect();
    var x = Math.floor((event.clientX - rect.left) / rect.width * canvas.width);
    var y = Math.floor((event.clientY - rect.top) / rect.height * canvas.height);
    return [Math.max(0, Math.min(canvas.width - 1, x)), Math.max(0, Math.min(canvas.height - 1, y))];
  }
  function press() {
    if (!game || penDown) return;
    if (menuPicture === null) menuPicture = shownPicture;
    penDown = true;
    game.mowraPen(0, lastPoint[0], lastPoint[1]);
  }
  canvas.addEventListener('pointerdown', function (event) {
    if (pointer !== null || !event.isPrimary || event.button > 0 || !game) return;
    pointer = event.pointerId;
    canvas.setPointerCapture(pointer);
    lastPoint = screenPoint(event);
    event.preventDefault();
    // A finger may be the start of a gesture the phone takes over (the
    // notification shade, switching apps), and the game commits to what is
    // pressed (a level, a row) at the press: a finger presses where it is
    // lifted, a mouse or a pen at once.
    if (event.pointerType !== 'touch') press();
  });
  canvas.addEventListener('pointermove', function (event) {
    if (event.pointerId !== pointer) return;
    lastPoint = screenPoint(event);
    if (penDown && game) game.mowraPen(1, lastPoint[0], lastPoint[1]);
  });
  canvas.addEventListener('pointerup', function (event) {
    if (event.pointerId !== pointer) return;
    pointer = null;
    lastPoint = screenPoint(event);
    press();
    penDown = false;
    if (game) game.mowraPen(2, lastPoint[0], lastPoint[1]);
  });
  // A touch the browser took over chooses nothing: it never reached the game.
  // (A mouse or a pen is cancelled only with the page going away.)
  canvas.addEventListener('pointercancel', function (event) {
    if (event.pointerId !== pointer) return;
    pointer = null;
    if (penDown && game) game.mowraPen(2, lastPoint[0], lastPoint[1]);
    penDown = false;
  });
  canvas.addEventListener('contextmenu', function (event) { event.preventDefault(); });

  // Keys as on the hand-held's buttons, for the few screens that read them.
  var keys = { ArrowUp: 0, ArrowDown: 1, ArrowLeft: 2, ArrowRight: 3, Enter: 4, F1: 5, F2: 6, F3: 7, F4: 8 };
  function onKey(event) {
    if (!(event.key in keys) || !game || !card.hidden) return;
    event.preventDefault();
    if (!event.repeat) game.mowraKey(keys[event.key], event.type === 'keydown');
  }
  window.addEventListener('keydown', onKey);
  window.addEventListener('keyup', onKey);
  document.addEventListener('visibilitychange', function () { if (game) game.mowraFocus(!document.hidden); });

  begin();
})();
