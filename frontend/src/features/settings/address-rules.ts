// Field checks of the Tally address form. The core normalises the host
// further; these only catch what the user can fix at once.

export interface AddressErrors {
  host?: string;
  port?: string;
}

export function checkAddress(host: string, port: string): AddressErrors {
  const errors: AddressErrors = {};
  const h = host.trim();
  if (!h) errors.host = "Enter a host name or IP address";
  else if (h.replace(/^https?:\/\//i, "").includes(":")) errors.host = "Enter the port in the port field";

  const p = port.trim();
  if (!/^\d+$/.test(p)) errors.port = "Enter a port number";
  else if (Number(p) < 1 || Number(p) > 65535) errors.port = "Port must be 1–65535";
  return errors;
}
