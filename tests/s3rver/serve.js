// Runs s3rver, a local S3-compatible server, for one test, on 127.0.0.1 and
// a free port, and prints "127.0.0.1:<port>" on a line once it listens. It
// stops when its standard input closes (the test ended, or died), or with
// --until-killed only on SIGTERM or SIGINT (a server in the background of a
// shell, with no standard input). An answer to a PUT means the object is
// stored whole.
//
// s3rver checks who sent a request but not the Signature Version 4 itself,
// so this front checks that (as S3 does, from the bytes on the wire), and
// answers a wrong one with SignatureDoesNotMatch. It can also answer the
// first requests for some keys with 500, stop itself as a server that hangs
// would, and logs every request.
//
//   node serve.js --directory DIR [--bucket NAME]... [--key ID:SECRET]
//                 [--fail-first N:TEXT] [--stop-after N:TEXT] [--log FILE]
//                 [--port N] [--until-killed]
//
// --key replaces s3rver's built-in key pair; --fail-first answers the first
// N requests whose path contains TEXT with 500 InternalError; --stop-after
// sends the server SIGSTOP once its answer to the Nth request whose path
// contains TEXT has gone out (its kernel still takes connections; SIGCONT
// continues it); --log appends "<method> <decoded path> <status>
// <content-type>" per request.

import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const S3rver = require('s3rver');
const AWSAccount = require('s3rver/lib/models/account.js');
const FilesystemStore = require('s3rver/lib/stores/filesystem.js');

// s3rver answers a PUT once it has read the body, not once its file holds
// all of it: a GET right after could see a short or missing object. The
// store's putObject returns only when the file has its whole size.
const putObject = FilesystemStore.prototype.putObject;
FilesystemStore.prototype.putObject = async function (object) {
  const result = await putObject.call(this, object);
  const file = this.getResourcePath(object.bucket, object.key, 'object');
  for (let tries = 0; tries < 500; tries++) {
    const size = await fs.promises.stat(file).then((st) => st.size, () => -1);
    if (size === result.size) break;
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  return result;
};

const options = { buckets: [], keys: new Map(), failures: [], port: 0, untilKilled: false,
  stopAfter: null };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) {
  if (argv[i] === '--until-killed') {
    options.untilKilled = true;
    i -= 1;
    continue;
  }
  const [flag, value] = [argv[i], argv[i + 1]];
  if (value === undefined) throw new Error(`${flag} needs a value`);
  if (flag === '--directory') options.directory = value;
  else if (flag === '--bucket') options.buckets.push(value);
  else if (flag === '--log') options.log = value;
  else if (flag === '--port') options.port = Number(value);
  else if (flag === '--key') {
    const colon = value.indexOf(':');
    options.keys.set(value.slice(0, colon), value.slice(colon + 1));
  } else if (flag === '--stop-after') {
    const colon = value.indexOf(':');
    options.stopAfter = { left: Number(value.slice(0, colon)), text: value.slice(colon + 1) };
  } else if (flag === '--fail-first') {
    const colon = value.indexOf(':');
    options.failures.push({ left: Number(value.slice(0, colon)), text: value.slice(colon + 1) });
  } else throw new Error(`unknown option ${flag}`);
}
if (!options.directory) throw new Error('--directory is required');
if (options.keys.size > 0) {
  AWSAccount.DUMMY_ACCOUNT.revokeAccessKey('S3RVER');
  for (const [id, secret] of options.keys) AWSAccount.DUMMY_ACCOUNT.createKeyPair(id, secret);
}

const s3rver = new S3rver({
  directory: options.directory,
  silent: true,
  vhostBuckets: false,
  configureBuckets: options.buckets.map((name) => ({ name })),
});
await s3rver.configureBuckets();
const handle = s3rver.callback();

function errorDocument(code, message) {
  return `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code>` +
    `<Message>${message}</Message></Error>`;
}

function rfc3986(text) {
  return encodeURIComponent(text).replace(/[!'()*]/g,
    (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

const hmac = (key, text) => crypto.createHmac('sha256', key).update(text, 'utf8').digest();
const sha256 = (text) => crypto.createHash('sha256').update(text, 'utf8').digest('hex');

// The Signature Version 4 check of the Authorization header: null when it
// holds, else [status, code, message].
function checkSignature(req) {
  const auth = req.headers.authorization;
  if (auth === undefined) return null;  // anonymous: s3rver decides
  const m = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/([^/]+)\/aws4_request, ?SignedHeaders=([^,]+), ?Signature=([0-9a-f]{64})$/
    .exec(auth);
  if (!m) return [400, 'AuthorizationHeaderMalformed', 'The authorization header is malformed'];
  const [, keyId, date, region, service, signedHeaders, signature] = m;
  const secret = AWSAccount.DUMMY_ACCOUNT.accessKeys.get(keyId);
  if (secret === undefined) {
    return [403, 'InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.'];
  }
  const names = signedHeaders.split(';');
  for (const required of ['host', 'x-amz-date', 'x-amz-content-sha256']) {
    if (!names.includes(required)) {
      return [400, 'InvalidRequest', `The header ${required} must be signed`];
    }
  }
  const [path, query = ''] = req.url.split(/\?(.*)/s);
  const canonicalUri = path.split('/').map((s) => rfc3986(decodeURIComponent(s))).join('/');
  const canonicalQuery = query === '' ? '' : query.split('&').map((pair) => {
    const eq = pair.indexOf('=');
    const k = eq < 0 ? pair : pair.slice(0, eq);
    const v = eq < 0 ? '' : pair.slice(eq + 1);
    return [rfc3986(decodeURIComponent(k)), rfc3986(decodeURIComponent(v))];
  }).sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] < b[1] ? -1 : 1))
    .map(([k, v]) => `${k}=${v}`).join('&');
  const canonicalHeaders = names
    .map((n) => `${n}:${String(req.headers[n] ?? '').trim().replace(/\s+/g, ' ')}\n`).join('');
  const canonicalRequest = [req.method, canonicalUri, canonicalQuery, canonicalHeaders,
    signedHeaders, req.headers['x-amz-content-sha256']].join('\n');
  const stringToSign = ['AWS4-HMAC-SHA256', req.headers['x-amz-date'],
    `${date}/${region}/${service}/aws4_request`, sha256(canonicalRequest)].join('\n');
  let key = hmac('AWS4' + secret, date);
  for (const part of [region, service, 'aws4_request']) key = hmac(key, part);
  if (hmac(key, stringToSign).toString('hex') !== signature) {
    return [403, 'SignatureDoesNotMatch',
      'The request signature we calculated does not match the signature you provided. Check your key and signing method.'];
  }
  return null;
}

const server = http.createServer((req, res) => {
  if (options.log) {
    // Logged as the answer's head goes out, so that the line is there before
    // the client can have read the answer.
    const writeHead = res.writeHead;
    res.writeHead = function (status, ...rest) {
      const path = decodeURIComponent(req.url.split('?')[0]);
      fs.appendFileSync(options.log,
        `${req.method} ${path} ${status} ${req.headers['content-type'] ?? '-'}\n`);
      return writeHead.call(this, status, ...rest);
    };
  }
  const refuse = (status, code, message) => {
    req.resume();
    res.writeHead(status, { 'Content-Type': 'application/xml' });
    res.end(errorDocument(code, message));
  };
  const stop = options.stopAfter;
  if (stop && stop.left > 0 && decodeURIComponent(req.url).includes(stop.text) && --stop.left === 0) {
    res.on('finish', () => process.kill(process.pid, 'SIGSTOP'));
  }
  const failure = options.failures.find((f) => f.left > 0 && decodeURIComponent(req.url).includes(f.text));
  if (failure) {
    failure.left--;
    return refuse(500, 'InternalError', 'We encountered an internal error. Please try again.');
  }
  const wrong = checkSignature(req);
  if (wrong) return refuse(...wrong);
  return handle(req, res);
});
server.listen(options.port, '127.0.0.1', () => {
  process.stdout.write(`127.0.0.1:${server.address().port}\n`);
});
// The test that started it is gone: so is the reader of its address.
process.stdout.on('error', () => process.exit(0));
if (options.untilKilled) {
  for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => process.exit(0));
} else {
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
}
