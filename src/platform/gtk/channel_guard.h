// The page-side guard of the command channel, run before any page script.
//
// This WebKit ends the whole program when the host asks for a request body
// that is not plain text or bytes (a Blob, for one), and the host cannot tell
// the kinds apart from the request. So every call to the channel is turned
// into text or bytes in the page first: fetch and XMLHttpRequest bodies of
// every kind are read there, and a beacon with any other body is refused.
#pragma once

namespace mirn::platform {

// Takes the channel's endpoint as the JSON string `ENDPOINT`.
inline constexpr const char* kChannelGuardScript = R"js((() => {
  const endpoint = ENDPOINT;
  const toChannel = (url) => {
    try {
      return String(new URL(String(url), location.href)).startsWith(endpoint);
    } catch {
      return false;
    }
  };
  const plain = (body) => body == null || typeof body === 'string' || body instanceof ArrayBuffer || ArrayBuffer.isView(body);
  const nativeFetch = window.fetch.bind(window);
  window.fetch = function fetch(input, init) {
    const request = input instanceof Request ? input : null;
    const url = request ? request.url : input;
    const hasBody = !!init && 'body' in init;
    if (!toChannel(url) || (!request && plain(hasBody ? init.body : null))) return nativeFetch(input, init);
    return (async () => {
      const source = hasBody ? new Response(init.body) : request.clone();
      const headers = new Headers((init && init.headers) || (request && request.headers) || undefined);
      const type = source.headers.get('content-type');
      if (type && !headers.has('content-type')) headers.set('content-type', type);
      let bytes;
      try {
        bytes = await source.arrayBuffer();
      } catch {
        return new Response('Mirn could not read the call.', { status: 400, headers: { 'content-type': 'text/plain; charset=utf-8' } });
      }
      const method = (init && init.method) || (request && request.method) || 'GET';
      return nativeFetch(String(url), { method, headers, body: /^(GET|HEAD)$/i.test(method) ? undefined : bytes });
    })();
  };
  const channelCalls = new WeakSet();
  const open = XMLHttpRequest.prototype.open;
  const send = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.open = function (method, url, ...rest) {
    if (toChannel(url)) channelCalls.add(this);
    else channelCalls.delete(this);
    return open.call(this, method, url, ...rest);
  };
  XMLHttpRequest.prototype.send = function (body) {
    if (!channelCalls.has(this) || plain(body)) return send.call(this, body);
    new Response(body).arrayBuffer().then((bytes) => send.call(this, bytes), () => send.call(this, ''));
  };
  if (navigator.sendBeacon) {
    const beacon = navigator.sendBeacon.bind(navigator);
    navigator.sendBeacon = function sendBeacon(url, data) {
      return toChannel(url) && !plain(data) ? false : beacon(url, data);
    };
  }
})();)js";

}  // namespace mirn::platform
