// Entry of the page: the colour-mix fallback starts before anything is
// drawn, then the root component is drawn into #root.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./design";
import { startColorMixFallback } from "./design/colorMix";
import { install } from "./ipc/bridge";
import { Frame } from "./frame/Frame";

install();
startColorMixFallback();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Frame />
    </StrictMode>,
  );
}
