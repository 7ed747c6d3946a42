// Random access to a video's bytes: a local file, or a URL read with HTTP Range requests.
import type { VideoByteSource } from "@/analysis/types";

/** Bytes 0-15: enough to learn the size from Content-Range. */
export const SIZE_PROBE_BYTES = 16;
/** The largest single Range request. */
export const MAX_RANGE_BYTES = 16 * 1024 * 1024;

export interface ByteReader {
  /** File length in bytes. */
  readonly size: number;
  /** The bytes from `offset`, `length` of them or fewer at the end of the file. */
  read(offset: number, length: number): Promise<Uint8Array<ArrayBuffer>>;
}

export type FetchLike = (url: string, init: { headers: Record<string, string> }) => Promise<Response>;

interface RangePiece {
  data: Uint8Array<ArrayBuffer>;
  total: number | null;
}

/** The total after "/" in a Content-Range header; none when missing or not a finite number. */
export function contentRangeTotal(header: string | null): number | null {
  if (!header) return null;
  const slash = header.lastIndexOf("/");
  if (slash < 0) return null;
  const text = header.slice(slash + 1).trim();
  if (!/^\d+$/.test(text)) return null;
  const total = Number(text);
  return Number.isFinite(total) ? total : null;
}

async function fetchRange(fetchFn: FetchLike, url: string, start: number, length: number): Promise<RangePiece> {
  const end = start + length - 1;
  const response = await fetchFn(url, { headers: { Range: `bytes=${start}-${end}` } });
  if (response.status !== 206 && response.status !== 200) {
    throw new Error(`Range request failed (${response.status}) for bytes ${start}-${end}`);
  }
  const body = new Uint8Array(await response.arrayBuffer());
  if (response.status === 206) return { data: body, total: contentRangeTotal(response.headers.get("Content-Range")) };
  // The server ignored the range and sent the whole file.
  return { data: body.subarray(start, start + length), total: body.length };
}

function join(pieces: Uint8Array<ArrayBuffer>[]): Uint8Array<ArrayBuffer> {
  if (pieces.length === 1) return pieces[0];
  const out = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

async function openUrlReader(url: string, fetchFn: FetchLike): Promise<ByteReader> {
  const probe = await fetchRange(fetchFn, url, 0, SIZE_PROBE_BYTES);
  if (probe.total === null) throw new Error("Video source did not report its size (Content-Range)");
  const size = probe.total;
  return {
    size,
    async read(offset, length) {
      const end = Math.min(size, offset + length);
      const pieces: Uint8Array<ArrayBuffer>[] = [];
      for (let at = offset; at < end;) {
        const { data } = await fetchRange(fetchFn, url, at, Math.min(MAX_RANGE_BYTES, end - at));
        if (data.length === 0) break;
        const piece = data.subarray(0, end - at);
        pieces.push(piece);
        at += piece.length;
      }
      return pieces.length === 0 ? new Uint8Array(0) : join(pieces);
    },
  };
}

function openFileReader(file: Blob): ByteReader {
  return {
    size: file.size,
    async read(offset, length) {
      return new Uint8Array(await file.slice(offset, offset + length).arrayBuffer());
    },
  };
}

export async function openByteReader(source: VideoByteSource, fetchFn: FetchLike = (url, init) => fetch(url, init)): Promise<ByteReader> {
  return source.kind === "file" ? openFileReader(source.file) : openUrlReader(source.url, fetchFn);
}
