import { describe, expect, it } from "vitest";
import { type FetchLike, MAX_RANGE_BYTES, contentRangeTotal, openByteReader } from "./byte-reader";

const MiB = 1024 * 1024;

/** A fake server over `file`: 206 with Content-Range, or 200 with the whole body when `ranges` is off. */
function server(file: Uint8Array, opts: { ranges?: boolean; total?: string; status?: number; emptyFrom?: number } = {}) {
  const requests: string[] = [];
  const fetchFn: FetchLike = async (_url, init) => {
    const range = init.headers.Range;
    requests.push(range);
    if (opts.status) return new Response(null, { status: opts.status });
    if (opts.ranges === false) return new Response(file.slice(), { status: 200 });
    const [, a, b] = /^bytes=(\d+)-(\d+)$/.exec(range)!;
    const start = Number(a);
    const end = Math.min(Number(b), file.length - 1);
    const body = opts.emptyFrom !== undefined && start >= opts.emptyFrom ? new Uint8Array(0) : file.slice(start, end + 1);
    return new Response(body, {
      status: 206,
      headers: { "Content-Range": `bytes ${start}-${end}/${opts.total ?? file.length}` },
    });
  };
  return { fetchFn, requests };
}

function bytes(n: number): Uint8Array {
  return Uint8Array.from({ length: n }, (_, i) => (i * 7 + (i >> 8)) & 0xff);
}

describe("openByteReader over a URL", () => {
  it("learns the size from a 16-byte probe and reads ranges", async () => {
    const file = bytes(1000);
    const { fetchFn, requests } = server(file);
    const reader = await openByteReader({ kind: "url", url: "http://v/a.mp4" }, fetchFn);
    expect(reader.size).toBe(1000);
    expect(requests).toEqual(["bytes=0-15"]);
    expect(await reader.read(100, 50)).toEqual(file.slice(100, 150));
    expect(await reader.read(990, 50), "fewer at the end of the file").toEqual(file.slice(990));
    expect(await reader.read(1000, 10)).toEqual(new Uint8Array(0));
    expect(requests).toEqual(["bytes=0-15", "bytes=100-149", "bytes=990-999"]);
  });

  it("splits a long read into requests of at most 16 MiB and joins them", async () => {
    const file = bytes(33 * MiB + 5);
    const { fetchFn, requests } = server(file);
    const reader = await openByteReader({ kind: "url", url: "u" }, fetchFn);
    const got = await reader.read(3, 33 * MiB);
    expect(got.length).toBe(33 * MiB);
    expect(got[0]).toBe(file[3]);
    expect(got[got.length - 1]).toBe(file[33 * MiB + 2]);
    expect(requests.slice(1)).toEqual([
      `bytes=3-${3 + MAX_RANGE_BYTES - 1}`,
      `bytes=${3 + MAX_RANGE_BYTES}-${3 + 2 * MAX_RANGE_BYTES - 1}`,
      `bytes=${3 + 2 * MAX_RANGE_BYTES}-${33 * MiB + 2}`,
    ]);
  });

  it("stops early at an empty piece", async () => {
    const file = bytes(20 * MiB);
    const { fetchFn } = server(file, { emptyFrom: 16 * MiB });
    const reader = await openByteReader({ kind: "url", url: "u" }, fetchFn);
    expect((await reader.read(0, 20 * MiB)).length).toBe(16 * MiB);
  });

  it("works with a server that answers 200 without ranges", async () => {
    const file = bytes(5000);
    const { fetchFn, requests } = server(file, { ranges: false });
    const reader = await openByteReader({ kind: "url", url: "u" }, fetchFn);
    expect(reader.size).toBe(5000);
    expect(await reader.read(4000, 100)).toEqual(file.slice(4000, 4100));
    expect(requests).toHaveLength(2);
  });

  it.each([
    { name: "a total of *", opts: { total: "*" }, error: "Video source did not report its size (Content-Range)" },
    { name: "a 404 on the probe", opts: { status: 404 }, error: "Range request failed (404) for bytes 0-15" },
    { name: "a 416 on the probe", opts: { status: 416 }, error: "Range request failed (416) for bytes 0-15" },
  ])("fails to open with $name", async ({ opts, error }) => {
    const { fetchFn } = server(bytes(100), opts);
    await expect(openByteReader({ kind: "url", url: "u" }, fetchFn)).rejects.toThrow(error);
  });

  it("a failed read names its range", async () => {
    let calls = 0;
    const file = bytes(100);
    const ok = server(file).fetchFn;
    const fetchFn: FetchLike = async (url, init) => (calls++ === 0 ? ok(url, init) : new Response(null, { status: 500 }));
    const reader = await openByteReader({ kind: "url", url: "u" }, fetchFn);
    await expect(reader.read(10, 20)).rejects.toThrow("Range request failed (500) for bytes 10-29");
  });

  it.each([
    { header: "bytes 0-15/1234", total: 1234 },
    { header: "bytes 0-15/*", total: null },
    { header: "bytes 0-15/", total: null },
    { header: "bytes 0-15", total: null },
    { header: null, total: null },
  ])("Content-Range $header gives $total", ({ header, total }) => {
    expect(contentRangeTotal(header)).toBe(total);
  });
});

describe("openByteReader over a file", () => {
  it("reads slices of the file", async () => {
    const file = bytes(300);
    const reader = await openByteReader({ kind: "file", file: new Blob([file.slice()]) });
    expect(reader.size).toBe(300);
    expect(await reader.read(290, 20)).toEqual(file.slice(290));
  });
});
