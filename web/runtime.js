// Linked into mowra.js (--pre-js): the page's side of the device. The
// program's threads are fibers on the page's thread (platform/web/fibers.cpp):
// they call in here directly, and these callbacks call the program while
// its threads wait.

// The device's TCP connections, each a binary WebSocket to the bridge.
Module.mowraSockets = {
  byFd: new Map(),

  open: function (fd) {
    var url = Module.mowraBridgeUrl;
    var socket;
    try {
      socket = new WebSocket(url);
    } catch (e) {
      _mowra_web_socket_closed(fd, 0);
      return;
    }
    socket.binaryType = 'arraybuffer';
    this.byFd.set(fd, socket);
    socket.onopen = function () { socket.mowraOpened = true; _mowra_web_socket_opened(fd); };
    socket.onmessage = function (event) {
      var bytes = new Uint8Array(event.data);
      if (bytes.length === 0) return;
      var copy = _malloc(bytes.length);
      if (!copy) return;
      HEAPU8.set(bytes, copy);
      _mowra_web_socket_data(fd, copy, bytes.length);  // frees the copy
    };
    socket.onclose = function (event) {
      if (socket.readyState === WebSocket.CLOSED && !socket.mowraOpened && Module.mowraBridgeUnreachable)
        Module.mowraBridgeUnreachable();
      Module.mowraSockets.byFd.delete(fd);
      _mowra_web_socket_closed(fd, event.wasClean ? 1 : 0);
    };
  },

  send: function (fd, data, length) {
    var socket = this.byFd.get(fd);
    // A copy: the program's memory may move when it grows.
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(HEAPU8.slice(data, data + length));
    _free(data);
  },

  close: function (fd) {
    var socket = this.byFd.get(fd);
    if (!socket) return;
    this.byFd.delete(fd);
    socket.onopen = socket.onmessage = socket.onclose = null;
    socket.close();
  },
};

// Paints the newest presented frame into the canvas, once per display
// refresh, only when the game presented a new one, until stopped.
Module.mowraStartPainting = function (canvas) {
  var context = canvas.getContext('2d');
  var image = null;
  var painting = true;
  Module.mowraStopPainting = function () { painting = false; };
  // What painting costs the page's thread, for the figures in docs/web.md.
  var cost = Module.mowraPaintCost = { frames: 0, ms: 0 };
  function paint() {
    if (!painting) return;
    var started = performance.now();
    var frame = _mowra_web_take_frame();
    if (frame) {
      if (!image || image.width !== canvas.width || image.height !== canvas.height)
        image = context.createImageData(canvas.width, canvas.height);
      var size = canvas.width * canvas.height * 4;
      image.data.set(HEAPU8.subarray(frame, frame + size));
      context.putImageData(image, 0, 0);
      cost.frames++;
      cost.ms += performance.now() - started;
      if (Module.mowraFramePainted) Module.mowraFramePainted(image.data);
    }
    requestAnimationFrame(paint);
  }
  requestAnimationFrame(paint);
};

Module.mowraPen = function (kind, x, y) { _mowra_web_pen(kind, x, y); };
Module.mowraKey = function (key, down) { _mowra_web_key(key, down ? 1 : 0); };
Module.mowraFocus = function (gained) { _mowra_web_focus(gained ? 1 : 0); };
Module.mowraFrameCount = function () { return _mowra_web_frame_count(); };
