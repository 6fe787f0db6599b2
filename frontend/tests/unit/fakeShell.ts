// A stand-in for the shell inside the unit tests' DOM: it takes the page's
// posts, checks program commands against the command table (refusing the way
// the dispatcher does), and lets a test answer each call, push channel
// messages and emit events.
import { checkCall, loadTable } from "../support/contract";

const table = loadTable();

export interface Call {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
  ok(value?: unknown): void;
  err(value: unknown): void;
  /** Sends one message on the channel passed under `key`. */
  send(key: string, message: unknown): void;
}

type Answerer = (call: Call) => void;

export class FakeShell {
  /** Shells made by the running test; the setup checks them afterwards. */
  static live: FakeShell[] = [];
  /** Set by a test that sends contract faults on purpose. */
  allowViolations = false;
  readonly calls: Call[] = [];
  readonly violations: string[] = [];
  private answerers = new Map<string, Answerer>();
  private waiting: Array<{ cmd: string; resolve: (c: Call) => void }> = [];
  private subscriptions = new Map<number, string>();
  private nextEventId = 1;

  constructor() {
    FakeShell.live.push(this);
    window.webkit = { messageHandlers: { ovel: { postMessage: (text: string) => this.post(text) } } };
  }

  /** Answers every later call of the command with this function. */
  on(cmd: string, answer: Answerer): this;
  on(cmd: string, value: unknown): this;
  on(cmd: string, answer: unknown): this {
    this.answerers.set(cmd, typeof answer === "function" ? (answer as Answerer) : (c) => c.ok(answer));
    return this;
  }

  /** Answers every call no `on` answerer takes with this value. */
  otherwise(value: unknown): this {
    this.fallback = (c) => c.ok(value);
    return this;
  }

  private fallback: Answerer | null = null;

  /** Calls of one command so far. */
  callsOf(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  /** The next call of the command that has not been answered by an `on` answerer. */
  next(cmd: string): Promise<Call> {
    const open = this.calls.find((c) => c.cmd === cmd && !this.claimed.has(c) && !this.answerers.has(cmd));
    if (open) {
      this.claimed.add(open);
      return Promise.resolve(open);
    }
    return new Promise((resolve) => this.waiting.push({ cmd, resolve }));
  }

  private claimed = new Set<Call>();

  emit(event: string, payload?: unknown): boolean {
    if (![...this.subscriptions.values()].includes(event)) return false;
    window.__ovelReceive?.({ event, payload });
    return true;
  }

  subscribed(event: string): number {
    return [...this.subscriptions.values()].filter((e) => e === event).length;
  }

  private deliver(message: unknown) {
    // The shell answers asynchronously, never inside postMessage.
    queueMicrotask(() => window.__ovelReceive?.(message as never));
  }

  private post(text: string) {
    const { id, cmd, args } = JSON.parse(text) as { id: number; cmd: string; args: Record<string, unknown> };
    let done = false;
    const call: Call = {
      id,
      cmd,
      args,
      ok: (value = null) => {
        if (done) throw new Error(`${cmd} answered twice`);
        done = true;
        this.deliver({ id, ok: value });
      },
      err: (value) => {
        if (done) throw new Error(`${cmd} answered twice`);
        done = true;
        this.deliver({ id, err: value });
      },
      send: (key, message) => {
        const ch = (args[key] as { channel?: number } | undefined)?.channel;
        if (typeof ch !== "number") throw new Error(`${cmd} has no channel under ${key}`);
        this.deliver({ channel: ch, message });
      },
    };
    this.calls.push(call);

    if (cmd === "plugin:event|listen") {
      const eventId = this.nextEventId++;
      this.subscriptions.set(eventId, String(args.event));
      call.ok(eventId);
      return;
    }
    if (cmd === "plugin:event|unlisten") {
      this.subscriptions.delete(Number(args.eventId));
      call.ok(null);
      return;
    }
    if (!cmd.startsWith("plugin:")) {
      const verdict = checkCall(table, cmd, args);
      if (!verdict.ok) {
        this.violations.push(verdict.violation);
        call.err(verdict.error);
        return;
      }
    }
    const answer = this.answerers.get(cmd);
    if (answer) {
      this.claimed.add(call);
      answer(call);
      return;
    }
    const w = this.waiting.findIndex((x) => x.cmd === cmd);
    if (w >= 0) {
      this.claimed.add(call);
      this.waiting.splice(w, 1)[0].resolve(call);
      return;
    }
    if (this.fallback) {
      this.claimed.add(call);
      this.fallback(call);
    }
  }
}

/** Lets pending answers, effects and renders run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
}
