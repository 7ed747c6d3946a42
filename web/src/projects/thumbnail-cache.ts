// One small image per project for the sidebar, made for one video path: read from the store
// first, made from a frame of the video otherwise (one generation at a time), and replaced when
// the user picks a frame. A failed generation is not tried again while the page lives.
import * as commands from "@/bridge/commands";
import { videoUrl } from "@/bridge/video-url";
import { grabFrameAt, type GrabOptions } from "@/projects/frame-capture";

export interface ThumbnailEntry {
  /** The video path the image was made for. */
  videoPath: string;
  /** The image as a data URL. */
  url: string;
}

export interface ThumbnailDeps {
  getThumbnail(projectId: string): Promise<string | null>;
  saveThumbnail(projectId: string, base64: string): Promise<unknown>;
  grabFrameAt(url: string, options: GrabOptions): Promise<string>;
  videoUrl(path: string): string;
}

/** At most 320 px wide, JPEG quality 0.8. */
export const THUMBNAIL_WIDTH = 320;
export const THUMBNAIL_QUALITY = 0.8;
export const THUMBNAIL_TIMEOUT_MS = 60_000;

export const thumbnailKey = (projectId: string, videoPath: string) => `${projectId}\n${videoPath}`;

/** The Base64 text of a data URL: what follows its first comma. */
export function dataUrlBase64(dataUrl: string): string {
  const comma = dataUrl.indexOf(",");
  return comma < 0 ? dataUrl : dataUrl.slice(comma + 1);
}

export const jpegDataUrl = (base64: string) => `data:image/jpeg;base64,${base64}`;

export class ThumbnailCache {
  private readonly entries = new Map<string, ThumbnailEntry>();
  private readonly inFlight = new Set<string>();
  private readonly failed = new Set<string>();
  private readonly listeners = new Set<() => void>();
  private queue: Promise<void> = Promise.resolve();
  private version = 0;

  constructor(private readonly deps: ThumbnailDeps) {}

  entry(projectId: string): ThumbnailEntry | undefined {
    return this.entries.get(projectId);
  }

  /** The image of a project made for this video path, if any. */
  imageFor(projectId: string, videoPath: string | null): string | null {
    const entry = this.entries.get(projectId);
    return entry && videoPath !== null && entry.videoPath === videoPath ? entry.url : null;
  }

  /** Called after every change of the entries; answers the unsubscribe. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** Changes with every change of the entries (a snapshot for views). */
  getVersion(): number {
    return this.version;
  }

  isFailed(projectId: string, videoPath: string): boolean {
    return this.failed.has(thumbnailKey(projectId, videoPath));
  }

  /** Stores a chosen image (a JPEG data URL) for the project's video and shows it. */
  async storeThumbnail(projectId: string, videoPath: string, dataUrl: string): Promise<void> {
    await this.deps.saveThumbnail(projectId, dataUrlBase64(dataUrl));
    this.failed.delete(thumbnailKey(projectId, videoPath));
    this.setEntry(projectId, { videoPath, url: dataUrl });
  }

  /** Reads the stored image; answers whether there was one. */
  async loadStoredThumbnail(projectId: string, videoPath: string): Promise<boolean> {
    try {
      const base64 = await this.deps.getThumbnail(projectId);
      if (!base64) return false;
      this.setEntry(projectId, { videoPath, url: jpegDataUrl(base64) });
      return true;
    } catch (error) {
      console.warn(`[Thumbnails] Could not read the thumbnail of project ${projectId}:`, error);
      return false;
    }
  }

  /** Queues the making of an image from the video (at 10 % of its length); settles when done. */
  generateThumbnail(projectId: string, videoPath: string): Promise<void> {
    const run = () => this.generate(projectId, videoPath);
    const done = this.queue.then(run, run);
    this.queue = done;
    return done;
  }

  /** The sidebar's rule for a project with a video: nothing when an image for this path is held
   *  or its key is in flight or failed; else the stored image, or a queued generation. */
  ensureThumbnail(projectId: string, videoPath: string): void {
    const key = thumbnailKey(projectId, videoPath);
    if (this.imageFor(projectId, videoPath) !== null || this.inFlight.has(key) || this.failed.has(key)) return;
    this.inFlight.add(key);
    void this.loadStoredThumbnail(projectId, videoPath).then(async (found) => {
      if (!found) await this.generateThumbnail(projectId, videoPath);
      this.inFlight.delete(key);
    });
  }

  /** The project's video changed: its image and failed keys go, so that a new one is made. */
  forgetProject(projectId: string): void {
    const prefix = `${projectId}\n`;
    for (const key of [...this.failed]) if (key.startsWith(prefix)) this.failed.delete(key);
    if (this.entries.delete(projectId)) this.notify();
  }

  private async generate(projectId: string, videoPath: string): Promise<void> {
    // An image chosen or read while this one waited its turn stays.
    if (this.imageFor(projectId, videoPath) !== null) return;
    try {
      const dataUrl = await this.deps.grabFrameAt(this.deps.videoUrl(videoPath), {
        at: (duration) => duration * 0.1,
        maxWidth: THUMBNAIL_WIDTH,
        quality: THUMBNAIL_QUALITY,
        timeoutMs: THUMBNAIL_TIMEOUT_MS,
      });
      await this.storeThumbnail(projectId, videoPath, dataUrl);
    } catch (error) {
      this.failed.add(thumbnailKey(projectId, videoPath));
      console.warn(`[Thumbnails] No thumbnail for project ${projectId}:`, error);
    }
  }

  private setEntry(projectId: string, entry: ThumbnailEntry): void {
    this.entries.set(projectId, entry);
    this.notify();
  }

  private notify(): void {
    this.version++;
    for (const listener of [...this.listeners]) listener();
  }
}

/** The page's cache, shared by the sidebar and the workspace. */
export const thumbnailCache = new ThumbnailCache({
  getThumbnail: commands.getThumbnail,
  saveThumbnail: commands.saveThumbnail,
  grabFrameAt: (url, options) => grabFrameAt(url, options),
  videoUrl,
});
