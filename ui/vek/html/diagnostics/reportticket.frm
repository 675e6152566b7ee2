<!.ReportTicket>
