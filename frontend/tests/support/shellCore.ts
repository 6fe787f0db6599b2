// The part of a stand-in shell that does not depend on where the page runs:
// it reads the page's posts, refuses program commands the way the dispatcher
// would (by the command table), keeps event subscriptions, and lets a test
// answer each call, push its channel's messages and emit events. The unit
// tests' DOM and the page tests' browser each supply how a message reaches
// the page.
import { checkCall, loadContract, type Contract } from "./contract";

export interface Call {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
  ok(value?: unknown): void;
  err(value: unknown): void;
  /** Sends one message on the channel passed under `key`; it reaches the page before the answer. */
  send(key: string, message: unknown): void;
}

export type Answerer = (call: Call) => void;

export class ShellCore {
  readonly calls: Call[] = [];
  /** Faults of the front end against the command contract. */
  readonly violations: string[] = [];
  private answerers = new Map<string, Answerer>();
  private fallback: Answerer | null = null;
  private waiting: Array<{ cmd: string; resolve: (c: Call) => void }> = [];
  private claimed = new Set<Call>();
  private subscriptions = new Map<number, string>();
  private nextEventId = 1;
  private subscribers: Array<() => boolean> = [];

  constructor(
    private readonly deliver: (message: unknown) => void,
    private readonly contract: Contract = loadContract(),
  ) {}

  /** Answers every later call of the command with this function, or with this value. */
  on(cmd: string, answer: Answerer): this;
  on(cmd: string, value: unknown): this;
  on(cmd: string, answer: unknown): this {
    this.answerers.set(cmd, typeof answer === "function" ? (answer as Answerer) : (c) => c.ok(answer));
    return this;
  }

  /** Leaves later calls of the command to `next`. */
  off(cmd: string): this {
    this.answerers.delete(cmd);
    return this;
  }

  /** Answers every call that no `on` answerer or waiting test takes. */
  otherwise(value: unknown): this {
    this.fallback = (c) => c.ok(value);
    return this;
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  /** The next call of the command that nothing else has taken. */
  next(cmd: string): Promise<Call> {
    const open = this.calls.find((c) => c.cmd === cmd && !this.claimed.has(c));
    if (open) {
      this.claimed.add(open);
      return Promise.resolve(open);
    }
    return new Promise((resolve) => this.waiting.push({ cmd, resolve }));
  }

  /** Number of live subscriptions to an event. */
  subscribed(event: string): number {
    return [...this.subscriptions.values()].filter((e) => e === event).length;
  }

  /** Resolves once the page holds a subscription to the event. */
  whenSubscribed(event: string): Promise<void> {
    if (this.subscribed(event)) return Promise.resolve();
    return new Promise((resolve) => {
      this.subscribers.push(() => {
        if (!this.subscribed(event)) return false;
        resolve();
        return true;
      });
    });
  }

  /** Emits an event to the page; false when the page does not listen to it. */
  emit(event: string, payload: unknown = null): boolean {
    if (!this.subscribed(event)) return false;
    this.deliver({ event, payload });
    return true;
  }

  /** One message the page posted, as JSON text. */
  post(text: string): void {
    const { id, cmd, args = {} } = JSON.parse(text) as { id: number; cmd: string; args?: Record<string, unknown> };
    let answered = false;
    const once = () => {
      if (answered) throw new Error(`${cmd} answered twice`);
      answered = true;
    };
    const call: Call = {
      id,
      cmd,
      args,
      ok: (value = null) => {
        once();
        this.deliver({ id, ok: value });
      },
      err: (value) => {
        once();
        this.deliver({ id, err: value });
      },
      send: (key, message) => {
        const ch = (args[key] as { channel?: unknown } | undefined)?.channel;
        if (typeof ch !== "number") throw new Error(`${cmd} carries no channel under ${key}`);
        if (answered) throw new Error(`${cmd} already answered; its channel is gone`);
        this.deliver({ channel: ch, message });
      },
    };
    this.calls.push(call);

    if (cmd === "plugin:event|listen") {
      const eventId = this.nextEventId++;
      this.subscriptions.set(eventId, String(args.event));
      call.ok(eventId);
      this.subscribers = this.subscribers.filter((s) => !s());
      return;
    }
    if (cmd === "plugin:event|unlisten") {
      this.subscriptions.delete(Number(args.eventId));
      call.ok(null);
      return;
    }
    if (!cmd.startsWith("plugin:")) {
      const verdict = checkCall(this.contract, cmd, args);
      if (verdict.violation) this.violations.push(verdict.violation);
      if (!verdict.ok) {
        this.claimed.add(call);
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
