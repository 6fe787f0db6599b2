// Makes the small copies of the two wordmark pictures that the page paints:
// each 1680 by 752 picture averaged over 4 by 4 pixel squares (in
// premultiplied alpha, so that the transparent ground lends no colour to the
// edges), 420 by 188, enough for a 27 px high wordmark up to 7 device pixels
// per CSS pixel. A web engine keeps a painted picture decoded at its own
// size: 5 MB for the full one, a third of a megabyte for the copy.
// Run with `node tools/make-small-wordmarks.mjs` after the full pictures
// change; the copies are committed beside them.
import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { crc32, deflateSync, inflateSync } from "node:zlib";

const FACTOR = 4;
const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

/** The RGBA pixels of an 8-bit, non-interlaced RGBA PNG. */
function decode(file) {
  const b = readFileSync(file);
  if (!b.subarray(0, 8).equals(SIGNATURE)) throw new Error(`${file}: not a PNG`);
  let width = 0, height = 0;
  const data = [];
  for (let i = 8; i < b.length; ) {
    const n = b.readUInt32BE(i);
    const type = b.toString("latin1", i + 4, i + 8);
    const body = b.subarray(i + 8, i + 8 + n);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 6 || body[12] !== 0) throw new Error(`${file}: not 8-bit RGBA without interlace`);
    } else if (type === "IDAT") data.push(body);
    i += 12 + n;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * 4;
  const px = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const o = y * stride;
    for (let x = 0; x < stride; x++) {
      const a = x >= 4 ? px[o + x - 4] : 0;
      const up = y > 0 ? px[o + x - stride] : 0;
      const c = x >= 4 && y > 0 ? px[o + x - 4 - stride] : 0;
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = up;
      else if (filter === 3) p = (a + up) >> 1;
      else if (filter === 4) {
        const e = a + up - c, pa = Math.abs(e - a), pb = Math.abs(e - up), pc = Math.abs(e - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
      }
      px[o + x] = (line[x] + p) & 255;
    }
  }
  return { width, height, px };
}

function shrink({ width, height, px }, k) {
  const w = Math.floor(width / k), h = Math.floor(height / k);
  const out = Buffer.alloc(w * h * 4);
  for (let Y = 0; Y < h; Y++)
    for (let X = 0; X < w; X++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let y = Y * k; y < Y * k + k; y++)
        for (let x = X * k; x < X * k + k; x++) {
          const o = (y * width + x) * 4, al = px[o + 3];
          r += px[o] * al; g += px[o + 1] * al; b += px[o + 2] * al; a += al;
        }
      const o = (Y * w + X) * 4;
      if (a) {
        out[o] = Math.round(r / a);
        out[o + 1] = Math.round(g / a);
        out[o + 2] = Math.round(b / a);
      }
      out[o + 3] = Math.round(a / (k * k));
    }
  return { width: w, height: h, px: out };
}

function encode({ width, height, px }) {
  const chunk = (type, body) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(body.length);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, "latin1"), body])));
    return Buffer.concat([head, Buffer.from(type, "latin1"), body, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y++) rows.push(Buffer.from([0]), px.subarray(y * width * 4, (y + 1) * width * 4));
  return Buffer.concat([SIGNATURE, chunk("IHDR", header), chunk("IDAT", deflateSync(Buffer.concat(rows), { level: 9 })), chunk("IEND", Buffer.alloc(0))]);
}

const assets = fileURLToPath(new URL("../src/assets/", import.meta.url));
for (const name of ["ovel-light", "ovel-dark"])
  writeFileSync(`${assets}${name}-small.png`, encode(shrink(decode(`${assets}${name}.png`), FACTOR)));
