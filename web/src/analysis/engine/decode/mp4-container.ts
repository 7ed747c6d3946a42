// The container side of the decode source: the movie's boxes parsed from a ByteReader without
// keeping media data, the first video track, its sample table and its decoder configuration.
import { DataStream, Endianness, type ISOFile, MP4BoxBuffer, type Movie, type MultiBufferStream, type Track, createFile } from "mp4box";
import type { ByteReader } from "./byte-reader";
import { type TrackSample, editOffsetOf } from "./decode-plan";

/** The source cannot be decoded here; the message is the run's reason for falling back to pushed frames. */
export class UnsupportedSourceError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "UnsupportedSourceError";
  }
}

export const PARSE_STEP_BYTES = 1024 * 1024;
export const MAX_PARSE_APPENDS = 10_000;

export interface ParsedMovie {
  file: ISOFile;
  movie: Movie;
}

/** Appends the file in 1 MiB steps, jumping where the parser asks (past a large mdat), until the movie is known. */
export async function parseMovie(reader: ByteReader): Promise<ParsedMovie> {
  const file = createFile(false);
  let movie: Movie | null = null;
  let parseError: string | null = null;
  file.onReady = (info) => {
    movie = info;
  };
  file.onError = (_module, message) => {
    parseError = message;
  };
  let position = 0;
  for (let appends = 0; !movie && parseError === null && position < reader.size && appends < MAX_PARSE_APPENDS; appends++) {
    const bytes = await reader.read(position, Math.min(PARSE_STEP_BYTES, reader.size - position));
    if (bytes.length === 0) break;
    const own = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes : bytes.slice();
    const next = file.appendBuffer(MP4BoxBuffer.fromArrayBuffer(own.buffer, position));
    position = next > position ? next : position + bytes.length;
  }
  if (!movie) throw new UnsupportedSourceError(parseError ?? "Not an MP4/MOV container (no moov box found)");
  return { file, movie };
}

export interface VideoTrack {
  track: Track;
  samples: TrackSample[];
  /** Track timescale units. */
  editOffset: number;
}

/** The samples of the moov's own sample table; fragments parsed along with it are not the whole video. */
function moovSampleCount(file: ISOFile, trackId: number): number {
  const stbl = file.getTrackById(trackId)?.mdia?.minf?.stbl;
  return stbl?.stsz?.sample_count ?? stbl?.stz2?.sample_sizes?.length ?? 0;
}

export function firstVideoTrack({ file, movie }: ParsedMovie): VideoTrack {
  const track = movie.videoTracks[0];
  if (!track) throw new UnsupportedSourceError("No video track");
  const samples = (file.getTrackSamplesInfo(track.id) ?? []).slice(0, moovSampleCount(file, track.id));
  if (samples.length === 0) throw new UnsupportedSourceError("Video track has no samples");
  return { track, samples, editOffset: editOffsetOf(track.edits) };
}

const DESCRIPTION_BOXES = ["avcC", "hvcC", "vpcC", "av1C"] as const;
const BOX_HEADER_BYTES = 8;

/** The codec-specific bytes of the first sample entry that has them, without the box header. */
export function codecDescription(file: ISOFile, trackId: number): Uint8Array | undefined {
  const entries = file.getTrackById(trackId)?.mdia?.minf?.stbl?.stsd?.entries ?? [];
  for (const entry of entries) {
    for (const name of DESCRIPTION_BOXES) {
      const box = (entry as unknown as Record<string, { write(stream: MultiBufferStream): void } | undefined>)[name];
      if (!box) continue;
      const stream = new DataStream(undefined, 0, Endianness.BIG_ENDIAN);
      box.write(stream as unknown as MultiBufferStream);
      return new Uint8Array(stream.buffer, BOX_HEADER_BYTES, stream.byteLength - BOX_HEADER_BYTES).slice();
    }
  }
  return undefined;
}

/** The codec string a decoder takes: VP8's container form "vp08..." is plain "vp8". */
export function decoderCodec(codec: string): string {
  return codec.startsWith("vp08") ? "vp8" : codec;
}

/** Coded size from the video sample entry, else from the track header; 0 when unknown. */
export function codedSize(track: Track): { width: number; height: number } {
  return {
    width: track.video?.width || track.track_width || 0,
    height: track.video?.height || track.track_height || 0,
  };
}
