'use strict';
// Serves the page files on loopback the way the program does: src/ at the root, the
// terminal widget under vendor/, and the program's Content-Security-Policy on every answer.
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const SRC = path.join(ROOT, 'src');
const VENDOR = {
  '/vendor/xterm.js': 'node_modules/@xterm/xterm/lib/xterm.js',
  '/vendor/xterm.css': 'node_modules/@xterm/xterm/css/xterm.css',
  '/vendor/addon-fit.js': 'node_modules/@xterm/addon-fit/lib/addon-fit.js',
};
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.png': 'image/png',
};
// The same nine directives, in the same order, that the program sends.
const POLICY = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data:",
  "connect-src 'self' kelmo-bridge://localhost http://kelmo-bridge.localhost",
  "font-src 'self'",
  "object-src 'none'",
  "base-uri 'self'",
  "form-action 'none'",
].join('; ');

function resolveFile(urlPath) {
  if (VENDOR[urlPath]) return path.join(ROOT, VENDOR[urlPath]);
  const key = urlPath === '/' ? '/index.html' : urlPath;
  const file = path.normalize(path.join(SRC, key));
  return file.startsWith(SRC + path.sep) ? file : null;
}

function startServer() {
  const server = http.createServer((req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    const file = resolveFile(urlPath);
    fs.readFile(file || '', (err, body) => {
      if (err) {
        res.writeHead(404, { 'Content-Security-Policy': POLICY });
        res.end('not found');
        return;
      }
      res.writeHead(200, {
        'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
        'Content-Security-Policy': POLICY,
        'Cache-Control': 'no-store',
      });
      res.end(body);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ server, url: `http://127.0.0.1:${port}/index.html` });
    });
  });
}

module.exports = { startServer, POLICY };

if (require.main === module) {
  startServer().then(({ url }) => console.log(url));
}
