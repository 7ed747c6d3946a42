// The ring that shows an analysis's progress.
import { cn } from "@/ui/cn";

const SIZE = 34;
const STROKE = 2.5;
const RADIUS = (SIZE - STROKE) / 2;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

export interface ProgressRingProps {
  /** 0..100. */
  percent: number;
  /** The whole number in the centre. */
  centre: number;
  label: string;
  /** Accent while the analysis runs, muted otherwise. */
  running: boolean;
}

/** An analysis's progress: an arc from the top, clockwise, over a track in the border colour. */
export function ProgressRing({ percent, centre, label, running }: ProgressRingProps) {
  return (
    <div
      data-slot="progress-ring"
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
      className={cn("relative size-[34px] shrink-0", running ? "text-accent" : "text-muted-foreground")}
    >
      <svg width={SIZE} height={SIZE} viewBox={`0 0 ${SIZE} ${SIZE}`} className="-rotate-90" aria-hidden="true">
        <circle cx={SIZE / 2} cy={SIZE / 2} r={RADIUS} fill="none" stroke="var(--border)" strokeWidth={STROKE} />
        <circle
          cx={SIZE / 2}
          cy={SIZE / 2}
          r={RADIUS}
          fill="none"
          stroke="currentColor"
          strokeWidth={STROKE}
          strokeLinecap="round"
          strokeDasharray={CIRCUMFERENCE}
          strokeDashoffset={CIRCUMFERENCE * (1 - percent / 100)}
          className="transition-[stroke-dashoffset] duration-300"
        />
      </svg>
      <span className="absolute inset-0 flex items-center justify-center text-[10px] font-semibold tabular-nums">{centre}</span>
    </div>
  );
}
