// Every part of the kit on one page, for the kit's browser tests and screenshots.
import * as React from "react";
import { createRoot } from "react-dom/client";

import { Button, type ButtonSize, type ButtonVariant } from "@/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/ui/dialog";
import {
  DropdownMenu,
  DropdownMenuCheckboxItem,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/ui/dropdown-menu";
import { ProgressBar } from "@/ui/progress-bar";
import { Slider } from "@/ui/slider";
import { Toaster, toastError, toastSuccess } from "@/ui/toaster";
import { Kbd, Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "@/ui/tooltip";
import { VelmoraSymbol } from "@/ui/velmora-symbol";

const VARIANTS: ButtonVariant[] = ["default", "outline", "secondary", "ghost", "destructive", "link"];
const SIZES: ButtonSize[] = ["xs", "sm", "default", "lg"];
const row: React.CSSProperties = { display: "flex", gap: 12, alignItems: "center", flexWrap: "wrap" };

/** A bar whose value the page moves on every animation frame once `window.__growProgress()` is
 *  called, as a fast analysis moves its percent. */
function GrowingProgress() {
  const [value, setValue] = React.useState(0);
  React.useEffect(() => {
    (window as unknown as { __growProgress: (to: number, ms: number) => void }).__growProgress = (to, ms) => {
      const start = performance.now();
      const step = () => {
        const t = Math.min(1, (performance.now() - start) / ms);
        setValue(t * to);
        if (t < 1) requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    };
  }, []);
  return <ProgressBar value={value} className="w-80" data-testid="progress" />;
}

function Gallery() {
  const [dialog, setDialog] = React.useState(false);
  return (
    <TooltipProvider>
      <div style={{ display: "grid", gap: 20, padding: 24 }}>
        <div style={row} className="text-title">
          <VelmoraSymbol size={24} /> Velmora Studio
        </div>
        {VARIANTS.map((variant) => (
          <div key={variant} style={row} data-testid={`buttons-${variant}`}>
            {SIZES.map((size) => (
              <Button key={size} variant={variant} size={size}>
                {variant} {size}
              </Button>
            ))}
          </div>
        ))}
        <div style={row}>
          <DropdownMenu>
            <DropdownMenuTrigger render={<Button variant="outline" style={{ width: 260 }} />}>Menu largo</DropdownMenuTrigger>
            <DropdownMenuContent data-testid="wide-menu">
              <DropdownMenuLabel>Esporta</DropdownMenuLabel>
              <DropdownMenuItem>Tutti gli scambi</DropdownMenuItem>
              <DropdownMenuCheckboxItem checked>Solo i selezionati</DropdownMenuCheckboxItem>
              <DropdownMenuSeparator />
              <DropdownMenuItem variant="destructive">Elimina</DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
          <DropdownMenu>
            <DropdownMenuTrigger render={<Button variant="ghost" size="icon" />}>…</DropdownMenuTrigger>
            <DropdownMenuContent data-testid="narrow-menu">
              <DropdownMenuItem>Rinomina</DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
          <Tooltip>
            <TooltipTrigger render={<Button variant="secondary" />}>Suggerimento</TooltipTrigger>
            <TooltipContent>
              Dividi <Kbd>Ctrl B</Kbd>
            </TooltipContent>
          </Tooltip>
          <Button onClick={() => setDialog(true)}>Apri finestra</Button>
          <Button variant="outline" onClick={() => toastSuccess("Esportazione completata", "partita.mp4")}>
            Avviso
          </Button>
          <Button variant="outline" onClick={() => toastError("Esportazione non riuscita", "Disco pieno")}>
            Errore
          </Button>
        </div>
        <div style={{ width: 320 }}>
          <Slider defaultValue={[40]} data-testid="slider" />
        </div>
        <div className="h-1 w-80 overflow-hidden rounded-full bg-border">
          <div className="progress-indeterminate h-full rounded-full bg-accent" data-testid="indeterminate" />
        </div>
        <GrowingProgress />
      </div>
      <Dialog open={dialog} onOpenChange={setDialog}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Rinomina progetto</DialogTitle>
            <DialogDescription>Il nuovo nome compare nella barra laterale.</DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setDialog(false)}>
              Annulla
            </Button>
            <Button>Salva</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
      <Toaster />
    </TooltipProvider>
  );
}

const root = document.getElementById("kit");
if (root) createRoot(root).render(<Gallery />);
