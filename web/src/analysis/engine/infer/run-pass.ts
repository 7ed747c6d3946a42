// One inference pass of a frame: the session run, decoding, and crop-pass detections mapped
// back into the frame's 640 letterbox.
import type { Detection } from "@/bridge/types/analysis";
import { convertCropToModelCoords } from "../model/detection-mapping";
import type { FrameGeometry } from "../model/geometry";
import type { PassPlan } from "../model/pass-planning";
import { type RawOutput, decodeSessionOutputs } from "../model/rfdetr";

export interface PassResult {
  /** Highest confidence first, each tagged with its pass. */
  detections: Detection[];
  /** Milliseconds of the session run. */
  run: number;
  /** Milliseconds of decoding and mapping. */
  dec: number;
}

export interface PassSession<Input> {
  runSession(input?: Input): Promise<Record<string, RawOutput>>;
}

export async function runPass<Input>(
  session: PassSession<Input>,
  plan: PassPlan,
  fg: FrameGeometry,
  cpuInput?: Input,
  now: () => number = () => performance.now(),
): Promise<PassResult> {
  const start = now();
  const outputs = await session.runSession(cpuInput);
  const ran = now();
  const decoded = decodeSessionOutputs(outputs);
  const { crop } = plan;
  const detections: Detection[] = [];
  for (const d of decoded) {
    if (!crop) detections.push({ ...d, pass: "full" });
    else {
      const mapped = convertCropToModelCoords(d, crop, fg);
      if (mapped) detections.push(mapped);
    }
  }
  return { detections, run: ran - start, dec: now() - ran };
}
