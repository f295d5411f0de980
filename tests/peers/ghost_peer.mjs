#!/usr/bin/env node
// A loopback stand-in for the Ghost Admin API, for tests only.
//
// Listens on 127.0.0.1 (plain HTTP; the client allows that only to this computer). Speaks the
// part of the Admin API under /ghost/api/admin/ that Sorvane uses: GET site/ (public, as in
// Ghost), GET posts/, POST posts/, POST images/upload/ (a multipart form whose `file` is stored
// and then served, as Ghost does, under /content/images/). Every other request must carry "Authorization: Ghost
// {token}", a JWT that is verified with the `jose` package, an implementation independent of
// the client's: HS256 only, the key id in `kid`, audience "/admin/", issued and expiring within
// five minutes, signed with the hex-decoded secret of the integration's key. Refusals answer
// 401 with Ghost's error shape.
//
// Controlled over stdin, one command per line, each answered with one JSON line on stdout:
//   script <json list>  queue replies that the next requests get instead of the API's own:
//                       {"status", "headers" ({name: value}), "body"}
//   requests            the recorded requests: [{method, path, query, headers, body}]
//   reset               forget the records, queued replies and posts
// The first line printed is {"port": port}. The peer exits when stdin closes.
//
// Arguments: --web <folder of web/package.json> --key <id:secret> [--title <site title>]
//            [--no-title]

import { createRequire } from 'node:module';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';
import { randomBytes, randomUUID } from 'node:crypto';
import { pathToFileURL } from 'node:url';

const args = new Map();
for (let i = 2; i < process.argv.length; i++) {
  const name = process.argv[i];
  if (name === '--no-title') args.set('no-title', true);
  else args.set(name.replace(/^--/, ''), process.argv[++i]);
}

// jose is a test-only dependency of the page's package; load it from there.
const requireFromWeb = createRequire(path.resolve(args.get('web'), 'package.json'));
const jose = await import(pathToFileURL(requireFromWeb.resolve('jose')).href);

const [keyId, keySecretHex] = args.get('key').split(':');
const keySecret = Buffer.from(keySecretHex, 'hex');
const siteTitle = args.get('title') ?? 'Loopback Ghost';
const noTitle = args.has('no-title');

let records = [];
let script = [];
let posts = [];
let tags = [];
let images = new Map(); // path -> {type, bytes}
let port = 0;

function ghostError(status, type, message, context = null) {
  return { status, body: { errors: [{ message, context, type, details: null, property: null, help: null, code: null, id: randomUUID(), ghostErrorCode: null }] } };
}

async function checkToken(authorization) {
  const match = /^Ghost (\S+)$/.exec(authorization ?? '');
  if (!match) {
    return ghostError(401, 'UnauthorizedError', 'Authorization header format is "Authorization: Ghost [token]"');
  }
  const token = match[1];
  let header;
  try {
    header = jose.decodeProtectedHeader(token);
  } catch {
    return ghostError(401, 'BadRequestError', 'Invalid JWT');
  }
  if (header.kid !== keyId) return ghostError(401, 'UnauthorizedError', 'Unknown Admin API Key');
  try {
    const { payload } = await jose.jwtVerify(token, keySecret, {
      algorithms: ['HS256'],
      audience: '/admin/',
      typ: 'JWT',
      maxTokenAge: '5m',
      requiredClaims: ['iat', 'exp'],
    });
    if (payload.exp - payload.iat > 300) {
      return ghostError(401, 'UnauthorizedError', 'Invalid token: maxAge exceeded');
    }
  } catch (e) {
    return ghostError(401, 'UnauthorizedError', `Invalid token: ${e.message}`);
  }
  return null;
}

function slugOf(text) {
  return text.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '') || 'untitled';
}

function tagFor(name) {
  const found = tags.find((t) => t.name.toLowerCase() === name.toLowerCase());
  if (found) return found;
  const tag = { id: randomBytes(12).toString('hex'), name, slug: slugOf(name) };
  tags.push(tag);
  return tag;
}

function createPost(url, bodyText) {
  if (url.searchParams.get('source') !== 'html') {
    return ghostError(422, 'ValidationError', 'Validation error, cannot save post.', 'Sorvane expects source=html.');
  }
  let body;
  try {
    body = JSON.parse(bodyText);
  } catch {
    return ghostError(400, 'BadRequestError', 'Request not understood error, cannot save post.');
  }
  const input = body?.posts?.[0];
  if (!input || typeof input !== 'object') {
    return ghostError(422, 'ValidationError', 'Validation error, cannot save post.', 'No root key (\'posts\') provided.');
  }
  if (typeof input.title !== 'string' || input.title.trim() === '') {
    return ghostError(422, 'ValidationError', 'Validation error, cannot save post.', 'Value in [posts.title] cannot be blank.');
  }
  const status = input.status ?? 'draft';
  if (!['draft', 'published', 'scheduled'].includes(status)) {
    return ghostError(422, 'ValidationError', 'Validation error, cannot save post.', `Value in [posts.status] is invalid.`);
  }
  const id = randomBytes(12).toString('hex');
  const uuid = randomUUID();
  const slug = slugOf(input.title);
  const site = `http://127.0.0.1:${port}`;
  const post = {
    id,
    uuid,
    title: input.title,
    slug,
    html: input.html ?? null,
    status,
    feature_image: input.feature_image ?? null,
    canonical_url: input.canonical_url ?? null,
    tags: (input.tags ?? []).map((t) => tagFor(t.name)),
    url: status === 'published' ? `${site}/${slug}/` : `${site}/p/${uuid}/`,
    created_at: new Date().toISOString(),
  };
  posts.push(post);
  return { status: 201, body: { posts: [post] } };
}

// The parts of a multipart/form-data body, in order: {name, filename, type, data (Buffer)}.
function multipartParts(contentType, body) {
  const match = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType ?? '');
  if (!match) return null;
  const delimiter = Buffer.from(`--${match[1] ?? match[2]}`);
  const parts = [];
  let at = body.indexOf(delimiter);
  while (at >= 0) {
    const start = at + delimiter.length;
    if (body.subarray(start, start + 2).toString() === '--') break;
    const next = body.indexOf(delimiter, start);
    if (next < 0) return null;
    const part = body.subarray(start + 2, next - 2); // after CRLF, before CRLF
    const headEnd = part.indexOf('\r\n\r\n');
    if (headEnd < 0) return null;
    const head = part.subarray(0, headEnd).toString('latin1');
    const disposition = /content-disposition:[^\r\n]*/i.exec(head)?.[0] ?? '';
    parts.push({
      name: /\bname="([^"]*)"/.exec(disposition)?.[1],
      filename: /filename="([^"]*)"/.exec(disposition)?.[1],
      type: /content-type:\s*([^\r\n]*)/i.exec(head)?.[1]?.trim(),
      data: part.subarray(headEnd + 4),
    });
    at = next;
  }
  return parts;
}

const IMAGE_TYPES = new Map([
  ['jpg', 'image/jpeg'], ['jpeg', 'image/jpeg'], ['gif', 'image/gif'], ['png', 'image/png'],
  ['svg', 'image/svg+xml'], ['webp', 'image/webp'], ['ico', 'image/x-icon'],
]);

function uploadImage(req, body) {
  const parts = multipartParts(req.headers['content-type'], body);
  if (!parts) return ghostError(400, 'BadRequestError', 'Please select an image.');
  const file = parts.find((p) => p.name === 'file' && p.filename !== undefined);
  if (!file) return ghostError(400, 'ValidationError', 'Please select an image.');
  const extension = file.filename.split('.').pop().toLowerCase();
  if (!IMAGE_TYPES.has(extension) || IMAGE_TYPES.get(extension) !== file.type) {
    return ghostError(415, 'UnsupportedMediaTypeError', 'Please select a valid image.',
      'Supported formats are .jpg, .jpeg, .gif, .png, .svg, .svgz, .webp and .ico');
  }
  const now = new Date();
  const path = `/content/images/${now.getUTCFullYear()}/${String(now.getUTCMonth() + 1).padStart(2, '0')}/${file.filename}`;
  images.set(path, { type: file.type, bytes: file.data });
  const purpose = parts.find((p) => p.name === 'purpose')?.data.toString();
  return { status: 201, body: { images: [{ url: `http://127.0.0.1:${port}${path}`, ref: purpose === 'image' ? null : purpose ?? null }] } };
}

async function answer(req, url, bodyText, body) {
  if (req.method === 'GET' && images.has(url.pathname)) {
    const image = images.get(url.pathname);
    return { status: 200, body: image.bytes, headers: { 'Content-Type': image.type }, bytes: true };
  }
  const route = url.pathname.replace(/^\/ghost\/api\/admin\//, '');
  if (route === url.pathname) return { status: 404, body: '<html><body><h1>404</h1><p>Page not found</p></body></html>', html: true };
  // The site's title is public in Ghost; everything else needs the key.
  if (req.method === 'GET' && route === 'site/') {
    const site = { description: 'Thoughts, stories and ideas.', logo: null, url: `http://127.0.0.1:${port}/`, version: '5.82' };
    if (!noTitle) site.title = siteTitle;
    return { status: 200, body: { site } };
  }
  const refused = await checkToken(req.headers.authorization);
  if (refused) return refused;
  if (req.method === 'GET' && route === 'posts/') {
    const limit = Number(url.searchParams.get('limit') ?? 15);
    const fields = url.searchParams.get('fields');
    const list = posts.slice(0, limit).map((p) => (fields === 'id' ? { id: p.id } : p));
    return { status: 200, body: { posts: list, meta: { pagination: { page: 1, limit, pages: 1, total: posts.length, next: null, prev: null } } } };
  }
  if (req.method === 'POST' && route === 'posts/') return createPost(url, bodyText);
  if (req.method === 'POST' && route === 'images/upload/') return uploadImage(req, body);
  return ghostError(404, 'NotFoundError', 'Resource not found');
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', async () => {
    const body = Buffer.concat(chunks);
    const bodyText = body.toString('utf8');
    const url = new URL(req.url, `http://127.0.0.1:${port}`);
    records.push({
      method: req.method,
      path: url.pathname,
      query: url.search,
      headers: req.headers,
      body: bodyText,
    });
    const scripted = script.shift();
    let reply;
    if (scripted) {
      reply = { status: scripted.status ?? 200, body: scripted.body ?? '', headers: scripted.headers ?? {}, raw: true };
    } else {
      reply = await answer(req, url, bodyText, body);
    }
    const payload = reply.bytes ? reply.body : reply.raw || reply.html ? String(reply.body) : JSON.stringify(reply.body);
    const headers = {
      'Content-Type': reply.html ? 'text/html; charset=utf-8' : 'application/json; charset=utf-8',
      ...(reply.headers ?? {}),
      'Content-Length': Buffer.byteLength(payload),
    };
    res.writeHead(reply.status, headers);
    res.end(payload);
  });
});

server.listen(0, '127.0.0.1', () => {
  port = server.address().port;
  process.stdout.write(JSON.stringify({ port }) + '\n');
});

const control = readline.createInterface({ input: process.stdin });
control.on('line', (line) => {
  const space = line.indexOf(' ');
  const command = space < 0 ? line.trim() : line.slice(0, space);
  const rest = space < 0 ? '' : line.slice(space + 1);
  let reply;
  if (command === 'script') {
    script.push(...JSON.parse(rest));
    reply = { ok: true };
  } else if (command === 'requests') {
    reply = records;
  } else if (command === 'reset') {
    records = [];
    script = [];
    posts = [];
    tags = [];
    images = new Map();
    reply = { ok: true };
  } else {
    reply = { error: `unknown command ${command}` };
  }
  process.stdout.write(JSON.stringify(reply) + '\n');
});
control.on('close', () => process.exit(0));
