// The SDK's client with its bound on each request (60 s, whatever the load)
// made the suite's: a quiet machine's 20 s times the patience factor. A call
// given its own bound keeps it.
import { Client as SdkClient } from '@modelcontextprotocol/sdk/client/index.js';
import { patient } from '../support/patience.mjs';

export const REQUEST_MS = patient(20000);

export class Client extends SdkClient {
  request(request, resultSchema, options) {
    return super.request(request, resultSchema, { timeout: REQUEST_MS, ...options });
  }
}
