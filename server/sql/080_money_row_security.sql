-- Checks and invoices are read by both networks of a car but written only by the network
-- whose money they are: a check by the network that handles its car (it receives the
-- sale proceeds and the advance payments and pays the insurer and the pool), an invoice
-- by the network that numbered it (nw_invoice.network_id). The origin network of a car
-- handled elsewhere still sees that car's checks and invoices; it cannot add, change,
-- number or mark the other network's rows, whatever SQL it sends. Restrictive policies:
-- they narrow the companion-row policy of 005 for writes and leave reading to it.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- An insert or update that would leave a row of another network fails with an error; a
-- delete of another network's row deletes nothing.
CREATE POLICY nw_check_handler_insert ON nw_check AS RESTRICTIVE FOR INSERT
    WITH CHECK (EXISTS (SELECT 1 FROM nw_assignment a
                   WHERE a.id = nw_check.assignment_id AND a.network_id = (SELECT current_network_id())));
CREATE POLICY nw_check_handler_update ON nw_check AS RESTRICTIVE FOR UPDATE
    USING (true)
    WITH CHECK (EXISTS (SELECT 1 FROM nw_assignment a
                   WHERE a.id = nw_check.assignment_id AND a.network_id = (SELECT current_network_id())));
CREATE POLICY nw_check_handler_delete ON nw_check AS RESTRICTIVE FOR DELETE
    USING (EXISTS (SELECT 1 FROM nw_assignment a
                   WHERE a.id = nw_check.assignment_id AND a.network_id = (SELECT current_network_id())));

-- The invoice trigger of 049 gives a new row the session's network and keeps it on update.
CREATE POLICY nw_invoice_own_insert ON nw_invoice AS RESTRICTIVE FOR INSERT
    WITH CHECK (network_id = (SELECT current_network_id()));
CREATE POLICY nw_invoice_own_update ON nw_invoice AS RESTRICTIVE FOR UPDATE
    USING (true)
    WITH CHECK (network_id = (SELECT current_network_id()));
CREATE POLICY nw_invoice_own_delete ON nw_invoice AS RESTRICTIVE FOR DELETE
    USING (network_id = (SELECT current_network_id()));
