// The account row at the foot of the rail and the menu it opens: who is
// signed in and how, permissions the session lacks, a waiting update, the
// attached folder, where work runs, and signing out.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { catalogue } from "../../agents/model";
import { Initials } from "../../agents/Initials";
import type { Health } from "../../frame/routing";
import { folderName, type Workspace } from "../../hooks/useWorkspace";
import type { Route } from "../../ipc/commands";
import type { Availability } from "../../ipc/models";
import type { LocalIdentity } from "../../ipc/session";
import { cls } from "../../lib/classes";
import { scopeWords } from "../../session/rules";
import type { SessionState } from "../../session/useSession";
import { menuValues, rowTooltip } from "./accountRules";
import { ACCOUNT } from "./texts";
import { updateLine } from "./updateLine";
import type { Updates } from "./useUpdates";
import "./account.css";

const EDGE = 8;

interface Option {
  id: string | null;
  label: string;
}

export interface AccountMenuProps {
  session: SessionState;
  identity: LocalIdentity;
  workspace: Workspace;
  localModels: readonly string[];
  chosenModel: string | null;
  chooseModel: (name: string) => void;
  refreshModels: () => void;
  health: Health;
  chatRoute: Route;
  chatRemoteModel: string | null;
  runOn: (route: Route, model: string | null) => Promise<void>;
  openAiSettings: () => void;
  routes: readonly Availability[];
  place: string | null;
  weather: string;
  updates: Updates;
  /** Connected mailboxes; null while unknown. */
  mailboxes: number | null;
}

export function AccountMenu(p: AccountMenuProps) {
  const { session, identity, workspace, updates } = p;
  const s = session.session;
  const values = menuValues(s, identity, session.displayName);
  const missing = session.missingScopes;
  const update = updateLine(updates);
  const tooltip = rowTooltip(missing, update, values.email);
  const [open, setOpen] = useState(false);
  const [flyout, setFlyout] = useState<Route | null>(null);
  const [place, setPlace] = useState<MenuPlace | null>(null);
  const row = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const refresh = useRef(p.refreshModels);
  refresh.current = p.refreshModels;

  // Closed from inside (Escape, or an item that closes it), the keyboard
  // goes back to the row that opened it, not to the page.
  const close = () => {
    const inside = !!menu.current?.contains(document.activeElement);
    setOpen(false);
    setFlyout(null);
    if (inside) row.current?.focus();
  };

  useEffect(() => {
    if (open) refresh.current();
  }, [open]);

  useLayoutEffect(() => {
    if (!open) return;
    const place = () => {
      if (row.current) setPlace(menuPlace(row.current.getBoundingClientRect(), window.innerHeight));
    };
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close();
    };
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!menu.current?.contains(t) && !row.current?.contains(t)) close();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("mousedown", onDown);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("mousedown", onDown);
    };
  }, [open]);

  const run = (route: Route, model: string | null) => {
    close();
    p.runOn(route, model).catch(() => {});
  };

  const routeWhy = (route: Route) => {
    const known = p.routes.find((r) => r.route === route);
    return known && !known.ready ? known.why : null;
  };

  const current = p.chatRoute;
  const remoteLabel = (route: "claude" | "openai") =>
    p.chatRemoteModel ? (catalogue(route).find((m) => m.id === p.chatRemoteModel)?.label ?? p.chatRemoteModel) : ACCOUNT.defaultModel;
  const remoteOptions = (route: "claude" | "openai"): Option[] => [
    { id: null, label: ACCOUNT.defaultModel },
    ...catalogue(route).map((m) => ({ id: m.id, label: m.label })),
  ];
  const info = workspace.workspace;

  return (
    <div className="acct">
      <button
        type="button"
        ref={row}
        className={cls("acct-row", (missing.length > 0 || update.action !== null) && "is-attention")}
        title={tooltip ?? undefined}
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => (open ? close() : setOpen(true))}
      >
        <Avatar name={values.name} health={p.health} />
        <span className="acct-name">{values.name}</span>
        <span className="acct-caret" aria-hidden="true">
          ▴
        </span>
      </button>
      {open && (
        <div
          ref={menu}
          className="acct-menu"
          role="dialog"
          aria-label={ACCOUNT.menu}
          style={place ?? { visibility: "hidden" }}
          // Tab past its last item (or back past the row) leaves it: it
          // closes rather than stay open over the page it no longer serves.
          onBlur={(e) => {
            const to = e.relatedTarget as Node | null;
            if (to && !menu.current?.contains(to) && !row.current?.contains(to)) close();
          }}
        >
          <div className="acct-head">
            <Avatar name={values.name} health={p.health} size="md" />
            <div>
              <div className="acct-head-name">{values.name}</div>
              {values.email && <div className="acct-email">{values.email}</div>}
              {values.status && <div className={cls("acct-status", values.waiting && "is-waiting")}>{values.status}</div>}
            </div>
          </div>

          {s.localOnly && (
            <Block head={ACCOUNT.localHead}>
              <p>{ACCOUNT.localText}</p>
            </Block>
          )}

          {missing.length > 0 && (
            <Block head={ACCOUNT.scopesHead}>
              <p>{ACCOUNT.scopesText}</p>
              <ul className="acct-scopes">
                {missing.map((m) => (
                  <li key={m}>{scopeWords(m)}</li>
                ))}
              </ul>
              <button
                type="button"
                className="go"
                onClick={() => {
                  close();
                  void session.signIn();
                }}
              >
                {ACCOUNT.signInAgain}
              </button>
            </Block>
          )}

          {update.action && (
            <Block head={updates.installed ? ACCOUNT.updateReady : ACCOUNT.updateNewer}>
              <p className={cls(update.tone === "bad" && "is-bad")}>{update.line}</p>
              {updates.standing?.state === "ready" && !updates.installed && updates.standing.notes && (
                <p className="acct-notes">{updates.standing.notes}</p>
              )}
              {update.action === "relaunch" ? (
                <button
                  type="button"
                  className="go"
                  onClick={() => {
                    close();
                    updates.relaunch();
                  }}
                >
                  {ACCOUNT.restart}
                </button>
              ) : (
                <button type="button" className="go" onClick={() => void updates.install()}>
                  {updates.error !== null ? ACCOUNT.tryAgain : ACCOUNT.install}
                </button>
              )}
            </Block>
          )}

          <Block head={ACCOUNT.seeHead}>
            {info ? (
              <>
                <p className="acct-folder" title={info.path}>
                  {folderName(info.path)}
                </p>
                <p>{ACCOUNT.readable(info.readable, info.readableCapped)}</p>
                {info.docs > 0 && (
                  <p>
                    {ACCOUNT.docsIn(info.docs)}
                    <code>docs/</code>
                    {ACCOUNT.docsAfter}
                  </p>
                )}
                {Boolean(info.claude) && <p>{ACCOUNT.claudeOnCall}</p>}
                <div className="acct-actions">
                  <button type="button" className="ghost" disabled={workspace.busy} onClick={() => void workspace.attach()}>
                    {workspace.busy ? ACCOUNT.opening : ACCOUNT.change}
                  </button>
                  <button type="button" className="ghost is-risk" onClick={workspace.detach}>
                    {ACCOUNT.detach}
                  </button>
                </div>
              </>
            ) : (
              <>
                <p>{ACCOUNT.noFolder((p.mailboxes ?? 0) > 0)}</p>
                <button type="button" className="ghost" disabled={workspace.busy} onClick={() => void workspace.attach()}>
                  {workspace.busy ? ACCOUNT.opening : ACCOUNT.attach}
                </button>
              </>
            )}
            {workspace.error && <p className="is-bad">{workspace.error}</p>}
          </Block>

          <Block head={ACCOUNT.runsOn}>
            <div className="acct-routes">
              <RouteRow label={ACCOUNT.ovel} current={current === "ovel"} why={routeWhy("ovel")} onClick={() => run("ovel", null)} />
              {(["claude", "openai"] as const).map((route) => (
                <RouteRow
                  key={route}
                  label={ACCOUNT[route]}
                  current={current === route}
                  detail={current === route ? remoteLabel(route) : null}
                  why={routeWhy(route)}
                  expanded={flyout === route}
                  onClick={() => setFlyout(flyout === route ? null : route)}
                >
                  {flyout === route && (
                    <Flyout
                      title={ACCOUNT.models(ACCOUNT[route])}
                      options={remoteOptions(route)}
                      selected={current === route ? (p.chatRemoteModel ?? null) : undefined}
                      empty={ACCOUNT.nothing}
                      onPick={(id) => run(route, id)}
                    />
                  )}
                </RouteRow>
              ))}
              <RouteRow
                label={ACCOUNT.local}
                dot={p.health}
                current={current === "local"}
                detail={current === "local" ? p.chosenModel : null}
                expanded={flyout === "local"}
                onClick={() => setFlyout(flyout === "local" ? null : "local")}
              >
                {flyout === "local" && (
                  <Flyout
                    title={ACCOUNT.models(ACCOUNT.local)}
                    options={p.localModels.map((n) => ({ id: n, label: n }))}
                    selected={current === "local" ? p.chosenModel : undefined}
                    empty={p.health === "absent" ? ACCOUNT.ollamaAbsent : p.health === "down" ? ACCOUNT.ollamaDown : ACCOUNT.noModels}
                    onPick={(id) => {
                      if (id === null) return;
                      p.chooseModel(id);
                      run("local", id);
                    }}
                  />
                )}
              </RouteRow>
            </div>
            <button
              type="button"
              className="linkish"
              onClick={() => {
                close();
                p.openAiSettings();
              }}
            >
              {ACCOUNT.eachOnItsOwn}
            </button>
          </Block>

          <div className="acct-foot">
            {p.place && <span>{`${p.place} · ${p.weather}`}</span>}
            {!update.action && <span className={cls(update.tone === "bad" && "is-bad")}>{update.line}</span>}
            {!s.localOnly && (
              <button
                type="button"
                className="ghost"
                onClick={() => {
                  close();
                  void session.signOut();
                }}
              >
                {ACCOUNT.signOut}
              </button>
            )}
          </div>
        </div>
      )}
    </div>
  );
}

interface MenuPlace {
  left: number;
  top?: number;
  bottom?: number;
  maxHeight: number;
}

/** Below this much room above its row the menu opens below it, when there is more room there. */
const ROOM = 240;

/**
 * Where the menu stands for its row: above it, no higher than the window's
 * top, and scrolling within what room there is; below it when the row
 * stands so high that more of the menu fits there. Its head, the founder's
 * name and address, is always inside the window.
 */
export function menuPlace(row: { left: number; top: number; bottom: number }, height: number): MenuPlace {
  const left = Math.max(EDGE, row.left);
  const above = row.top - 2 * EDGE;
  const below = height - row.bottom - 2 * EDGE;
  if (above >= ROOM || above >= below) return { left, bottom: height - row.top + EDGE, maxHeight: Math.max(0, above) };
  return { left, top: row.bottom + EDGE, maxHeight: Math.max(0, below) };
}

function Avatar({ name, health, size = "sm" }: { name: string; health: string; size?: "sm" | "md" }) {
  return (
    <span className="acct-avatar" data-health={health}>
      <Initials name={name} size={size} className="is-founder" />
    </span>
  );
}

function Block({ head, children }: { head: string; children: ReactNode }) {
  return (
    <section className="acct-block" aria-label={head}>
      <h4 className="acct-block-head">{head}</h4>
      {children}
    </section>
  );
}

interface RouteRowProps {
  label: string;
  current: boolean;
  detail?: string | null;
  why?: string | null;
  dot?: string;
  expanded?: boolean;
  onClick: () => void;
  children?: ReactNode;
}

function RouteRow({ label, current, detail, why, dot, expanded, onClick, children }: RouteRowProps) {
  return (
    <div className="acct-route" data-current={current || undefined}>
      <button
        type="button"
        className="acct-route-btn"
        aria-current={current || undefined}
        aria-expanded={expanded}
        onClick={onClick}
      >
        <span className="acct-route-label">{label}</span>
        {dot && <span className="acct-dot" data-health={dot} role="img" aria-label={ACCOUNT.health[dot as "up"]} />}
        {detail && <span className="acct-route-detail">{detail}</span>}
      </button>
      {why && <p className="acct-route-why">{why}</p>}
      {children}
    </div>
  );
}

interface FlyoutProps {
  title: string;
  options: Option[];
  /** The current model while this route is current; undefined otherwise. */
  selected: string | null | undefined;
  empty: string;
  onPick: (id: string | null) => void;
}

// Fixed to the window beside its row: the menu scrolls, and would clip it.
function Flyout({ title, options, selected, empty, onPick }: FlyoutProps) {
  const self = useRef<HTMLDivElement>(null);
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const el = self.current;
    const anchor = el?.parentElement;
    if (!el || !anchor) return;
    const r = anchor.getBoundingClientRect();
    const height = el.getBoundingClientRect().height;
    const top = Math.max(EDGE, Math.min(r.top, window.innerHeight - height - EDGE));
    const left = Math.min(r.right + EDGE, window.innerWidth - el.getBoundingClientRect().width - EDGE);
    setAt({ left: Math.max(EDGE, left), top });
  }, [options.length]);
  return (
    <div ref={self} className="acct-flyout" style={at ?? { visibility: "hidden" }}>
      <div className="acct-flyout-title">{title}</div>
      {options.length === 0 ? (
        <p className="acct-flyout-empty">{empty}</p>
      ) : (
        <div role="listbox" aria-label={title}>
          {options.map((o) => (
            <div
              key={o.id ?? ""}
              role="option"
              tabIndex={0}
              className="acct-option"
              aria-selected={selected !== undefined && o.id === selected}
              onClick={() => onPick(o.id)}
              onKeyDown={(e) => {
                if (e.key === "Enter" || e.key === " ") {
                  e.preventDefault();
                  onPick(o.id);
                }
              }}
            >
              {o.label}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
