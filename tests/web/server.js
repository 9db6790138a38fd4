// A static server for the built site on 127.0.0.1, with the right types
// (application/wasm for the game) and gzip when the browser asks for it,
// and an optional stand-in for the leaderboard service under /android/.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json', '.png': 'image/png', '.json': 'application/json', '.txt': 'text/plain',
};

function serve(root, options = {}) {
  root = path.resolve(root);
  const service = options.service || null;
  const log = [];
  // What the site's files cost: bytes of bodies sent, and the 304 answers.
  const sent = { bytes: 0, files: 0, unchanged: 0 };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname.startsWith('/android/')) {
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => {
        const fields = new URLSearchParams(req.method === 'POST' ? body : url.search);
        log.push({ method: req.method, path: url.pathname, fields: Object.fromEntries(fields) });
        const answer = service ? service(url.pathname, fields) : null;
        if (answer === null) { res.writeHead(404); res.end('not here'); return; }
        res.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8', 'Cache-Control': 'no-store' });
        res.end(answer);
      });
      return;
    }
    let file;
    try {
      file = path.normalize(decodeURIComponent(url.pathname));
    } catch (e) {
      file = '/';
    }
    if (file.endsWith('/')) file += 'index.html';
    const full = path.join(root, file);
    if (!full.startsWith(root + path.sep) || !fs.existsSync(full) || !fs.statSync(full).isFile()) {
      res.writeHead(404);
      res.end('not found');
      return;
    }
    // Tagged as the leaderboard service tags the site's files: an unchanged
    // file is answered 304.
    const st = fs.statSync(full);
    const tag = '"' + st.size.toString(16) + '-' + Math.floor(st.mtimeMs).toString(16) + '"';
    const headers = { 'Content-Type': TYPES[path.extname(full)] || 'application/octet-stream', 'Cache-Control': 'no-cache', ETag: tag };
    if (req.headers['if-none-match'] === tag) {
      sent.unchanged++;
      res.writeHead(304, headers);
      res.end();
      return;
    }
    let data = fs.readFileSync(full);
    if (/\bgzip\b/.test(req.headers['accept-encoding'] || '')) {
      data = zlib.gzipSync(data, { level: 9 });
      headers['Content-Encoding'] = 'gzip';
    }
    headers['Content-Length'] = data.length;
    sent.bytes += data.length;
    sent.files++;
    res.writeHead(200, headers);
    res.end(data);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port || 0, options.host || '127.0.0.1', () => resolve({ server, log, sent, port: server.address().port }));
  });
}

module.exports = { serve };

if (require.main === module) {
  const root = process.argv[2];
  const port = Number(process.argv[3] || 8000);
  const host = process.argv[4] || '127.0.0.1';
  serve(root, { port, host }).then(({ port: p }) => {
    console.log('pubfruit: serving ' + root + ' at http://' + (host === '0.0.0.0' ? '127.0.0.1' : host) + ':' + p + '/');
  }).catch((e) => {
    const why = e && e.code === 'EADDRINUSE' ? 'is already in use (pick another with --port N)'
      : e && e.code === 'EACCES' ? 'may not be opened by this user' : 'cannot be opened (' + (e && e.message) + ')';
    console.error('pubfruit: port ' + port + ' on ' + host + ' ' + why);
    process.exit(1);
  });
}
