// Your devices: the computers signed in to Ovel as the founder, removing
// any but this one, and how syncing what Ovel writes between them went.
import { useCallback, useEffect, useState } from "react";
import { SwapButton } from "../../components/BusyButton";
import { normaliseError } from "../../ipc/client";
import { devicesList, devicesRemove, syncStatus, type Device, type SyncStatus } from "../../ipc/devices";
import { relativePast } from "../../lib/format";
import { cls } from "../../lib/classes";
import { Line, useMounted } from "./kit";
import { platformName, receivedLine, syncLine } from "./rules";
import { DEVICES, SYNC } from "./texts";

export function DevicesSection({ live, localOnly }: { live: boolean; localOnly: boolean }) {
  const [devices, setDevices] = useState<Device[] | null>(null);
  const [status, setStatus] = useState<SyncStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);
  const mounted = useMounted();

  const read = useCallback(async () => {
    try {
      const got = await devicesList();
      if (!mounted.current) return;
      setDevices(Array.isArray(got?.devices) ? got.devices : []);
      setError(null);
    } catch (e) {
      if (mounted.current) setError(normaliseError(e).message);
    }
    try {
      const got = await syncStatus();
      if (mounted.current) setStatus(got && typeof got === "object" ? got : null);
    } catch {
      if (mounted.current) setStatus(null);
    }
  }, [mounted]);

  useEffect(() => {
    if (live && !localOnly) void read();
  }, [live, localOnly, read]);

  if (localOnly) return <p className="set-text">{DEVICES.localOnly}</p>;

  const remove = async (d: Device) => {
    if (removing !== null) return;
    setRemoving(d.id);
    try {
      await devicesRemove(d.id);
      if (!mounted.current) return;
      setConfirming(null);
      await read();
    } catch (e) {
      if (mounted.current) setError(normaliseError(e).message);
    } finally {
      if (mounted.current) setRemoving(null);
    }
  };

  const sync = syncLine(status);
  const received = receivedLine(status?.received);
  return (
    <>
      {error && <Line bad>{error}</Line>}
      {devices && devices.length === 0 && <p className="empty-line">{DEVICES.empty}</p>}
      {devices && devices.length > 0 && (
        <ul className="set-list">
          {devices.map((d) => (
            <li className="set-row" key={d.id} data-device={d.id}>
              <div className="set-row-main">
                <div className="set-row-title">
                  {d.name}
                  {d.thisDevice && DEVICES.thisComputer}
                </div>
                <div className="set-meta">
                  {DEVICES.line(platformName(d.platform), d.appVersion, relativePast(d.lastSeenAt))}
                </div>
              </div>
              {!d.thisDevice &&
                (confirming === d.id ? (
                  <div className="set-actions">
                    <SwapButton
                      label={DEVICES.removeNamed(d.name)}
                      busyLabel={DEVICES.removing}
                      busy={removing === d.id}
                      disabled={removing !== null}
                      className="go is-danger"
                      onClick={() => void remove(d)}
                    />
                    <button type="button" className="ghost" disabled={removing !== null} onClick={() => setConfirming(null)}>
                      {DEVICES.keep}
                    </button>
                  </div>
                ) : (
                  <button type="button" className="ghost" onClick={() => setConfirming(d.id)}>
                    {DEVICES.remove}
                  </button>
                ))}
            </li>
          ))}
        </ul>
      )}
      <section className="set-block" aria-label={SYNC.heading}>
        <h4 className="set-subhead">{SYNC.heading}</h4>
        <p className="set-text">{SYNC.note}</p>
        <p className={cls("set-line", sync.trouble && "is-bad")} data-sync>
          {sync.text}
        </p>
        {received && <p className="set-line">{received}</p>}
      </section>
    </>
  );
}
