// A page of scenes that put the shared components and the backdrop in front
// of the page tests, built with the app's own style sheet and bridge. The
// scene comes from ?scene=; its inputs from the other query parameters.
import { StrictMode, useEffect, useState, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "../../src/design";
import { Dayline } from "../../src/backdrop/Dayline";
import { BusyButton } from "../../src/components/BusyButton";
import { MessageBody } from "../../src/components/MessageBody";
import { Modal, anyDialogOpen } from "../../src/components/Modal";
import { RefreshButton } from "../../src/components/RefreshButton";
import { Select } from "../../src/components/Select";
import { SourceMessage } from "../../src/components/SourceMessage";
import { Wordmark } from "../../src/components/Wordmark";
import { startColorMixFallback } from "../../src/design/colorMix";
import { install } from "../../src/ipc/bridge";
import { invoke } from "../../src/ipc/client";
import { notifyTest, recentConversations } from "../../src/ipc/commands";

const query = new URLSearchParams(location.search);
const hour = query.has("hour") ? Number(query.get("hour")) : undefined;

function Stage({ children }: { children?: ReactNode }) {
  // The weather from the address, changed by the page tests with
  // `setWeather`, which draws the change before it returns.
  const [weather, setWeather] = useState(query.get("weather") ?? "clear");
  useEffect(() => {
    Object.assign(window, { setWeather: (w: string) => flushSync(() => setWeather(w)) });
  }, []);
  return (
    <Dayline hour={hour} weather={weather}>
      <div className="app">
        <div className="rail">
          <div className="id">
            <Wordmark />
          </div>
        </div>
        <div className="colscroll">
          <div className="col">{children}</div>
        </div>
      </div>
    </Dayline>
  );
}

function Busy() {
  return <BusyButton className="go" label="Send a test notification" busyLabel="Sending…" action={() => notifyTest()} />;
}

function Refresh() {
  const [items, setItems] = useState<unknown[]>([]);
  const load = async () => {
    const rows = await recentConversations();
    setItems(Array.isArray(rows) ? rows : []);
  };
  useEffect(() => {
    void load();
  }, []);
  return (
    <div>
      <p className="meta">{items.length} conversations</p>
      <RefreshButton count={items.length} onRefresh={load} />
    </div>
  );
}

// The frame's own Escape handling: it stands aside while any dialog is open.
function Modals() {
  const [first, setFirst] = useState(false);
  const [second, setSecond] = useState(false);
  const [frameEscapes, setFrameEscapes] = useState(0);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || anyDialogOpen()) return;
      e.preventDefault();
      setFrameEscapes((n) => n + 1);
    };
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, []);
  return (
    <div>
      <button type="button" className="go" onClick={() => setFirst(true)}>
        Open the first
      </button>
      <p className="meta" data-testid="frame-escapes">
        frame took Escape {frameEscapes} times
      </p>
      <Modal
        open={first}
        onClose={() => setFirst(false)}
        title="First dialog"
        footer={
          <button type="button" className="do" onClick={() => setSecond(true)}>
            Open the second
          </button>
        }
      >
        <p>The first.</p>
      </Modal>
      <Modal
        open={second}
        onClose={() => setSecond(false)}
        size="sm"
        title="Second dialog"
        footer={
          <button type="button" className="do" onClick={() => setSecond(false)}>
            Close the second
          </button>
        }
      >
        <p>The second.</p>
      </Modal>
    </div>
  );
}

function Choice() {
  const [value, setValue] = useState<string | null>(null);
  return (
    <div>
      <Select
        label="Model"
        value={value}
        onChange={setValue}
        options={[
          { value: "llama3.1:8b", label: "llama3.1:8b", tag: "local", hint: "Runs on this computer" },
          { value: "qwen3:8b", label: "qwen3:8b" },
          { value: "gone", label: "gone:1b", disabled: true },
        ]}
      />
      <p className="meta" data-testid="chosen">
        {value ?? "nothing"}
      </p>
    </div>
  );
}

// Message bodies from ?bodies=[{"html": …, "from": …}, …], one reader each.
function Bodies() {
  const bodies = JSON.parse(query.get("bodies") ?? "[]") as Array<{ html: string; from: string }>;
  return (
    <div>
      {bodies.map((b, i) => (
        <section key={i} data-testid={`body-${i}`}>
          <MessageBody html={b.html} sender={b.from} />
        </section>
      ))}
    </div>
  );
}

// One source-message dialog for each of ?ids=a,b,…, each opened by its button.
function Source() {
  const [open, setOpen] = useState<string | null>(null);
  const ids = (query.get("ids") ?? "m1").split(",");
  return (
    <div>
      {ids.map((id) => (
        <div key={id}>
          <button type="button" className="go" onClick={() => setOpen(id)}>
            Show {id}
          </button>
          <SourceMessage messageId={id} label="Where Ovel read it" open={open === id} onClose={() => setOpen(null)} />
        </div>
      ))}
    </div>
  );
}

const scenes: Record<string, () => ReactNode> = {
  bodies: () => <Bodies />,
  source: () => <Source />,
  select: () => <Choice />,
  sky: () => null,
  busy: () => <Busy />,
  refresh: () => <Refresh />,
  modals: () => <Modals />,
};

install();
// For the page tests that drive these directly.
Object.assign(window, { startColorMixFallback, invoke });
const Scene = scenes[query.get("scene") ?? "sky"] ?? (() => null);
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Stage>
      <Scene />
    </Stage>
  </StrictMode>,
);
